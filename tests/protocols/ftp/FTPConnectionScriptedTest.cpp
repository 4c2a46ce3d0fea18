#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/ftp/FTPConnection.h"
#include "support/FTPPeerFixture.h"
#include "support/LoopbackFTPServer.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

// A server that answers from a script: for what no real server does (a welcome whose line end
// never comes).
class ScriptedServer {
public:
    using Script = std::function<std::string(const std::string& command)>;

    ScriptedServer(std::string welcome, Script script)
        : welcome_(std::move(welcome)), script_(std::move(script)),
          acceptor_(thread_.loop().context(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          socket_(thread_.loop().context()) {
        thread_.loop().post([this] {
            acceptor_.async_accept(socket_, [this](std::error_code ec) {
                if (ec) return;
                asio::async_write(socket_, asio::buffer(welcome_), [this](std::error_code e, std::size_t) {
                    if (!e) readLine();
                });
            });
        });
    }
    ~ScriptedServer() {
        thread_.loop().postAndWait([this] {
            std::error_code ec;
            socket_.close(ec);
            acceptor_.close(ec);
        });
        thread_.stop();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void readLine() {
        asio::async_read_until(socket_, buffer_, "\r\n", [this](std::error_code ec, std::size_t n) {
            if (ec) return;
            std::string line(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + n - 2);
            buffer_.consume(n);
            {
                std::lock_guard lock(mutex_);
                received_.push_back(line);
            }
            answer_ = script_(line);
            asio::async_write(socket_, asio::buffer(answer_), [this](std::error_code e, std::size_t) {
                if (!e) readLine();
            });
        });
    }

    platform::LoopThread thread_{"scripted-ftp"};
    std::string welcome_;
    Script script_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_;
    asio::streambuf buffer_;
    std::string answer_;
    mutable std::mutex mutex_;  // guards received_
    std::vector<std::string> received_;
};

// What a connection showed, recorded from its main-thread callback.
class ShownAlerts {
public:
    void attach(FTPConnection& c) {
        c.showAlert = [this](const FTPAlert& a) {
            std::lock_guard lock(mutex_);
            alerts_.push_back(a);
        };
    }
    std::vector<FTPAlert> list() const {
        std::lock_guard lock(mutex_);
        return alerts_;
    }
    bool any() const { return !list().empty(); }

private:
    mutable std::mutex mutex_;  // guards alerts_
    std::vector<FTPAlert> alerts_;
};

std::string plainServer(const std::string& command) {
    if (command.rfind("USER", 0) == 0) return "331 Password please\r\n";
    if (command.rfind("PASS", 0) == 0) return "230 Welcome in\r\n";
    if (command == "SYST") return "215 UNIX Type: L8\r\n";
    if (command == "PWD") return "257 \"/srv/ftp\" is current\r\n";
    return "500 Unknown command\r\n";
}

// A server that watches the order on its two connections: a byte on the data connection before
// STOR came on the control connection is an upload that no real server would take (vsftpd and
// proftpd read the data only once they have the command, and stall). It holds its reply to REST
// a moment once the data connection is open, so that such a byte has every chance to come.
class StrictDataServer {
public:
    explicit StrictDataServer(int64_t sizeOnServer) : sizeOnServer_(sizeOnServer) {}
    int port() const { return server_.controlPort; }
    std::atomic<bool> dataBeforeStor{false};
    std::atomic<bool> done{false};
    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::string stored() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }

private:
    using Server = test::LoopbackFTPServer;
    void serve(Server& server, int c) {
        Server::say(c, "220 strict\r\n");
        int d = -1;
        while (auto command = server.nextCommand(c)) {
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(*command);
            }
            const std::string verb = command->substr(0, command->find(' '));
            if (verb == "USER") Server::say(c, "331 pass\r\n");
            else if (verb == "PASS") Server::say(c, "230 in\r\n");
            else if (verb == "SYST") Server::say(c, "215 UNIX Type: L8\r\n");
            else if (verb == "PWD") Server::say(c, "257 \"/\"\r\n");
            else if (verb == "SIZE") Server::say(c, "213 " + std::to_string(sizeOnServer_) + "\r\n");
            else if (verb == "PASV") {
                Server::say(c, server.passiveReply());
                d = server.acceptData();
            } else if (verb == "REST") {
                if (d >= 0 && Server::readable(d, 500)) dataBeforeStor = true;
                Server::say(c, "350 Restarting\r\n");
            } else if (verb == "STOR") {
                if (d < 0) break;
                Server::say(c, "150 Ok to send data\r\n");
                std::string got;
                char bytes[4096];
                while (Server::readable(d, 10000)) {
                    ssize_t n = ::recv(d, bytes, sizeof bytes, 0);
                    if (n <= 0) break;
                    got.append(bytes, static_cast<std::size_t>(n));
                }
                ::close(d);
                d = -1;
                {
                    std::lock_guard lock(mutex_);
                    stored_ = got;
                }
                Server::say(c, "226 Transfer complete\r\n");
                done = true;
            } else if (verb == "FEAT") Server::say(c, "211 End\r\n");
            else Server::say(c, "200 ok\r\n");
        }
        if (d >= 0) ::close(d);
    }

    int64_t sizeOnServer_;
    mutable std::mutex mutex_;  // guards commands_ and stored_
    std::vector<std::string> commands_;
    std::string stored_;
    Server server_{[this](Server& server, int c) { serve(server, c); }};  // last: stopped first
};

class FTPConnectionScripted : public test::SandboxTest {
protected:
    // Every connect first reads the system's CA file into a TLS context: about a second under
    // the sanitizers, many more on a busy machine.
    static constexpr double kLoginTimeout = 30;
    test::RecordingAppServices services;
};

TEST_F(FTPConnectionScripted, WelcomeWithoutLineEndIsTakenAsItCame) {
    ScriptedServer server("220 Odd server without a line end", plainServer);
    auto conn = std::make_unique<FTPConnection>();
    conn->serverAddress = "127.0.0.1:" + std::to_string(server.port()) + "/pub/files";
    conn->loginUser = "someone";
    conn->loginPass = "pw";
    conn->skipSSL = true;
    conn->timing.unterminatedLine = 0.2;
    conn->connect();
    ASSERT_TRUE(test::waitUntil([&] { return conn->fIsLoggedIn(); }, kLoginTimeout)) << conn->transferLog();
    // The login; the listing of the address's folder follows it.
    auto received = server.received();
    received.resize(std::min<std::size_t>(received.size(), 6));
    EXPECT_EQ(received, (std::vector<std::string>{"USER someone", "PASS pw", "SYST", "FEAT", "CLNT Tidewater-3.2.1",
                                                  "PWD"}));
    const std::string log = conn->transferLog();
    EXPECT_NE(log.find("220 Odd server without a line end\r\n>>> USER someone\r\n"), std::string::npos) << log;
    EXPECT_EQ(conn->cwd(), "/srv/ftp");
    EXPECT_EQ(FTPConnectionTestAccess::initialCurrentDirectory(*conn), "pub/files");
    EXPECT_EQ(FTPConnectionTestAccess::currentPort(*conn), server.port());
    // A connection other than the browser's keeps its log in memory: its file stays empty.
    const auto file = platform::Sandbox::tmp() / "Tidewater-2.log";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(test::readFile(file), "");
    EXPECT_FALSE(std::filesystem::exists(platform::Sandbox::tmp() / "Tidewater.log"));
}

TEST_F(FTPConnectionScripted, ServerClosingDuringLoginIsReported) {
    ScriptedServer server("220 Hello\r\n", [](const std::string& command) -> std::string {
        if (command.rfind("USER", 0) == 0) return "331 Password please\r\n";
        return "421 Service not available, closing control connection.\r\n";
    });
    auto conn = std::make_unique<FTPConnection>();
    ShownAlerts shown;
    shown.attach(*conn);
    conn->serverAddress = "127.0.0.1:" + std::to_string(server.port());
    conn->loginUser = "someone";
    conn->loginPass = "pw";
    conn->skipSSL = true;
    conn->connect();
    ASSERT_TRUE(test::waitUntil([&] { return shown.any(); }, kLoginTimeout)) << conn->transferLog();
    const auto alerts = shown.list();
    EXPECT_EQ(alerts[0].kind, FTPAlertKind::errorServer);
    EXPECT_NE(alerts[0].message.find("421 Service not available"), std::string::npos) << alerts[0].message;
    EXPECT_NE(alerts[0].message.find("(User Name: someone)"), std::string::npos) << alerts[0].message;
    EXPECT_FALSE(conn->fIsLoggedIn());
    EXPECT_FALSE(conn->isBusy());
}

TEST_F(FTPConnectionScripted, WorkForTheMainLoopIsDroppedWithTheConnectionButItsReportsAreNot) {
    ScriptedServer server("220 Hello\r\n", plainServer);
    auto conn = std::make_unique<FTPConnection>();
    std::vector<std::string> texts;  // main thread only
    conn->updateProgressText = [&](const std::string& text) { texts.push_back(text); };
    conn->serverAddress = "127.0.0.1:" + std::to_string(server.port());
    conn->loginUser = "someone";
    conn->loginPass = "pw";
    conn->skipSSL = true;
    // Nothing runs on the main loop until the connection is gone: "Connecting to Server..." and
    // the disconnect's finishedTransfer are both waiting there by then.
    conn->connect();
    conn->performAndWait([] {});
    conn.reset();
    test::pumpMain();
    EXPECT_EQ(texts, std::vector<std::string>{});
    EXPECT_EQ(services.count("finishedTransfer"), 1);
}

TEST_F(FTPConnectionScripted, ResumedUploadSendsNoDataByteBeforeSTOR) {
    // The server holds a cut copy of 300000 bytes: the upload continues there with REST, and
    // the data connection is open while REST waits for its reply.
    const std::string bytes = test::randomBytes(400000, 21);
    const auto local = platform::Sandbox::documents() / "up.bin";
    std::filesystem::create_directories(local.parent_path());
    test::writeFile(local, bytes);
    StrictDataServer server(300000);
    auto conn = std::make_unique<FTPConnection>();
    std::atomic<int> uploaded{0};
    conn->uploadFinished = [&](const std::string&) { ++uploaded; };
    conn->serverAddress = "127.0.0.1:" + std::to_string(server.port());
    conn->loginUser = "someone";
    conn->loginPass = "pw";
    conn->skipSSL = true;
    conn->uploadFile("up.bin", local.string(), "/", false, 300000);
    ASSERT_TRUE(test::waitUntil([&] { return uploaded > 0 || server.done; }, 20)) << conn->transferLog();
    EXPECT_FALSE(server.dataBeforeStor) << conn->transferLog();
    ASSERT_TRUE(test::waitUntil([&] { return uploaded > 0; }, 20)) << conn->transferLog();
    const auto commands = server.commands();
    const auto rest = std::find(commands.begin(), commands.end(), "REST 300000");
    ASSERT_NE(rest, commands.end());
    ASSERT_NE(rest + 1, commands.end());
    EXPECT_EQ((rest + 1)->rfind("STOR ", 0), 0u) << *(rest + 1);
    EXPECT_EQ(server.stored(), bytes.substr(300000));
}

// A queued download's SIZE reply that comes twice: the late copy is taken for the next reply, as
// any late 213 is, and never leads to asking the file's time again and again.
TEST_F(FTPConnectionScripted, ALateSizeReplyOfAQueuedDownloadAsksItsTimeOnce) {
    ScriptedServer server("220 ready\r\n", [](const std::string& command) -> std::string {
        if (command.rfind("SIZE", 0) == 0) return "213 5\r\n213 5\r\n";
        if (command.rfind("MDTM", 0) == 0) return "213 20260102030405\r\n";
        if (command.rfind("CWD", 0) == 0 || command.rfind("TYPE", 0) == 0) return "200 ok\r\n";
        if (command == "PASV" || command.rfind("PORT", 0) == 0) return "502 No data connections here\r\n";
        return plainServer(command);
    });
    test::RecordingTransferQueue queue;
    auto conn = std::make_unique<FTPConnection>();
    conn->serverAddress = "127.0.0.1:" + std::to_string(server.port());
    conn->loginUser = "someone";
    conn->loginPass = "pw";
    conn->skipSSL = true;
    conn->mainConnection = false;
    const auto count = [&](const std::string& verb) {
        const auto got = server.received();
        return std::count_if(got.begin(), got.end(), [&](const std::string& c) { return c.rfind(verb, 0) == 0; });
    };
    conn->downloadFile("x.bin", 5, "/srv/ftp", 0, FTPQueueJob{42, "Files", ""});
    ASSERT_TRUE(test::waitUntil([&] { return count("PASV") > 0; }, kLoginTimeout)) << conn->transferLog();
    // Time for the round trips a loop would make.
    EXPECT_FALSE(test::waitUntil([&] { return count("MDTM") > 1; }, 3)) << conn->transferLog();
}

// A server that takes the connection and ends it before its welcome: closed, the login's own
// text; reset (a firewall, a full server), the refused connection's alert. Either comes at once,
// not at the connect time-out, and the browser is not left on "Connecting to Server...".
TEST_F(FTPConnectionScripted, ServerEndingTheConnectionBeforeItsWelcomeIsReportedAtOnce) {
    struct Case {
        const char* name;
        bool reset;
        FTPAlertKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"closes", false, FTPAlertKind::errorServer, "Server disconnected while logging in."},
        {"resets", true, FTPAlertKind::errorFatal, "Unable to connect to the FTP server."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackFTPServer server([reset = c.reset](test::LoopbackFTPServer&, int control) {
            if (!reset) return;
            linger hard{1, 0};  // the close sends a reset instead of an end
            ::setsockopt(control, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        });
        auto conn = std::make_unique<FTPConnection>();
        ShownAlerts shown;
        shown.attach(*conn);
        conn->serverAddress = "127.0.0.1:" + std::to_string(server.controlPort);
        conn->loginUser = "someone";
        conn->loginPass = "pw";
        conn->skipSSL = true;
        conn->timing.connect = 60;  // the report must not wait for it
        conn->connect();
        ASSERT_TRUE(test::waitUntil([&] { return shown.any(); }, 20)) << conn->transferLog();
        const auto alerts = shown.list();
        EXPECT_EQ(alerts[0].kind, c.kind);
        EXPECT_EQ(alerts[0].message, c.message);
        EXPECT_FALSE(conn->fIsLoggedIn());
        EXPECT_FALSE(conn->isStreamConnected());
        EXPECT_EQ(services.count("showErrorForTopFtpTab"), 0);
    }
}

// A server that speaks TLS on its control connection but never on its data connection: it takes
// the data connection and leaves its TLS handshake unanswered. A second login in the clear gets
// its folder listed.
class TLSDataStallServer {
public:
    TLSDataStallServer() {
        const std::string cert = test::requirePeerSetting("PEER_CERT");
        const std::string key = std::filesystem::path(cert).replace_filename("key.pem").string();
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context_, cert.c_str());
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM);
    }
    ~TLSDataStallServer() {
        server_.reset();
        SSL_CTX_free(context_);
    }
    int port() const { return server_->controlPort; }
    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    using Server = test::LoopbackFTPServer;
    void record(const std::string& command) {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }
    // The login and listing dialogue, either way; the data connection is taken at PASV.
    static void answer(Server& server, const std::string& command, int& data,
                       const std::function<void(const std::string&)>& say, bool clear) {
        const std::string verb = command.substr(0, command.find(' '));
        if (verb == "USER") say("331 pass\r\n");
        else if (verb == "PASS") say("230 in\r\n");
        else if (verb == "SYST") say("215 UNIX Type: L8\r\n");
        else if (verb == "PWD") say("257 \"/\"\r\n");
        else if (verb == "FEAT") say("211 End\r\n");
        else if (verb == "PASV") {
            say(server.passiveReply());
            data = server.acceptData();  // over TLS: held open, its handshake never answered
        } else if (verb == "LIST") {
            say("150 Here it comes\r\n");
            if (!clear || data < 0) return;
            Server::say(data, "-rw-r--r--   1 u  g  3 Jan  1  2020 plain.txt\r\n");
            ::close(data);
            data = -1;
            say("226 Done\r\n");
        } else say("200 ok\r\n");
    }
    void serve(Server& server, int c) {
        Server::say(c, "220 tls\r\n");
        auto auth = server.nextCommand(c);
        if (auth && auth->rfind("USER", 0) == 0) {
            int data = -1;
            auto say = [c](const std::string& line) { Server::say(c, line); };
            for (auto command = auth; command; command = server.nextCommand(c)) {
                record(*command);
                answer(server, *command, data, say, true);
            }
            if (data >= 0) ::close(data);
            return;
        }
        if (!auth || *auth != "AUTH TLS") return;
        Server::say(c, "234 Proceed\r\n");
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, c);
        int data = -1;
        std::string buffer;
        auto say = [&](const std::string& line) { SSL_write(ssl, line.data(), static_cast<int>(line.size())); };
        if (SSL_accept(ssl) == 1) {
            for (;;) {
                auto end = buffer.find("\r\n");
                if (end == std::string::npos) {
                    char bytes[1024];
                    if (SSL_pending(ssl) == 0 && !Server::readable(c, 10000)) break;
                    const int n = SSL_read(ssl, bytes, sizeof bytes);
                    if (n <= 0) break;
                    buffer.append(bytes, static_cast<std::size_t>(n));
                    continue;
                }
                const std::string command = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                record(command);
                answer(server, command, data, say, false);
            }
        }
        if (data >= 0) ::close(data);
        SSL_free(ssl);
    }

    SSL_CTX* context_ = nullptr;
    mutable std::mutex mutex_;  // guards commands_
    std::vector<std::string> commands_;
    std::unique_ptr<Server> server_ = std::make_unique<Server>([this](Server& s, int c) { serve(s, c); }, 2);
};

// The data connection's TLS does not come up: "!!! Data Connection Won't Open", and never a
// retry in clear text on the engine's own: with "SecurityWarning" the person is asked, without
// it the listing fails with the secure data time-out page. "Yes, Connect" logs in in the clear
// and lists the folder.
class FTPDataTLSPeer : public test::SandboxTest {
protected:
    test::RecordingAppServices services;
    test::TrustPeerCertificate trust;
};

TEST_F(FTPDataTLSPeer, ADataConnectionWhoseTLSNeverOpensAsksOrFailsButNeverGoesClear) {
    for (const bool warn : {true, false}) {  // the page is counted once, by the second round
        SCOPED_TRACE(warn);
        TLSDataStallServer server;
        auto conn = std::make_unique<FTPConnection>();
        ShownAlerts shown;
        shown.attach(*conn);
        conn->serverAddress = "127.0.0.1:" + std::to_string(server.port());
        conn->loginUser = "someone";
        conn->loginPass = "pw";
        conn->mainConnection = true;
        conn->warnIfNoSSL = warn;
        conn->timing.dataConnect = 1;
        std::vector<std::string> listed;  // main thread only
        conn->directoryListed = [&](const DirItemList& list, const std::string& folder) {
            listed.push_back(folder + " " + std::to_string(list.size()));
        };
        conn->changeDirectory("");  // connects, logs in and lists
        ASSERT_TRUE(test::waitUntil([&] { return shown.any() || services.count("showErrorForTopFtpTab") > 0; }, 30))
            << conn->transferLog();
        const std::string log = conn->transferLog();
        EXPECT_NE(log.find("*** Data Connection OK\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("!!! Data Connection Won't Open\r\n"), std::string::npos) << log;
        {
            const auto alerts = shown.list();
            if (warn) {
                ASSERT_EQ(alerts.size(), 1u);
                EXPECT_EQ(alerts[0].kind, FTPAlertKind::errorNoSSL);
                EXPECT_EQ(services.count("showErrorForTopFtpTab"), 0);
            } else {
                EXPECT_TRUE(alerts.empty());
                EXPECT_EQ(services.count("showErrorForTopFtpTab error-timeout-data-ssl.html"), 1);
            }
        }
        // One login, over TLS: nothing was sent again in the clear.
        const auto commands = server.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER someone"), 1);
        // Not remembered as a server without TLS either: the queue would then log in in the clear.
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey("SSL-no-127.0.0.1"), "0");
        if (!warn) continue;
        conn->alertViewClickedButtonAtIndex(FTPAlertKind::errorNoSSL, 1);  // "Yes, Connect"
        ASSERT_TRUE(test::waitUntil([&] { return !listed.empty(); }, 30)) << conn->transferLog();
        EXPECT_EQ(listed, std::vector<std::string>{"/ 1"});
        EXPECT_FALSE(conn->isBusy());
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey("SSL-no-127.0.0.1"), "1");
    }
}

// A server that sends without end what no real server sends (one line that never ends, a reply
// whose last line never comes, a listing line that never ends) is dropped and told, once what it
// sent is past any real reply, rather than held in memory for as long as it sends.
TEST_F(FTPConnectionScripted, AServerSendingWithoutEndIsDroppedNotHeld) {
    enum class Where { ReplyLine, ReplyLines, ListingLine };
    struct Case {
        const char* name;
        Where where;
        FTPAlertKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"a reply line", Where::ReplyLine, FTPAlertKind::errorServer, "Server disconnected while logging in."},
        {"a multi-line reply", Where::ReplyLines, FTPAlertKind::errorServer, "Server disconnected while logging in."},
        {"a listing line", Where::ListingLine, FTPAlertKind::errorFatal, "Unable to connect to the FTP server."},
    };
    // Eight times what a connection holds at most: a client that would hold it all is still
    // reading when the server stops sending, and tells nothing.
    constexpr std::size_t kFlood = std::size_t{64} << 20;
    // Sends, then holds the connection open (a server that stopped is not the case) until the
    // client ends it.
    const auto flood = [](int fd, const std::string& chunk) {
        for (std::size_t sent = 0; sent < kFlood; sent += chunk.size())
            if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) return;
        char byte;
        for (int second = 0; second < 120; ++second)
            if (test::LoopbackFTPServer::readable(fd, 1000) && ::recv(fd, &byte, 1, 0) <= 0) return;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackFTPServer server([&](test::LoopbackFTPServer& s, int control) {
            using Server = test::LoopbackFTPServer;
            Server::say(control, "220 Hello\r\n");
            int d = -1;
            while (auto command = s.nextCommand(control)) {
                const std::string verb = command->substr(0, command->find(' '));
                if (verb == "USER" && c.where == Where::ReplyLine) {
                    flood(control, "331 " + std::string(65536, 'x'));
                    break;
                }
                if (verb == "USER" && c.where == Where::ReplyLines) {
                    flood(control, "331-" + std::string(1000, 'x') + "\r\n");
                    break;
                }
                if (verb == "USER") Server::say(control, "331 pass\r\n");
                else if (verb == "PASS") Server::say(control, "230 in\r\n");
                else if (verb == "PWD") Server::say(control, "257 \"/\"\r\n");
                else if (verb == "PASV") {
                    Server::say(control, s.passiveReply());
                    d = s.acceptData();
                } else if (verb == "LIST" && d >= 0) {
                    Server::say(control, "150 here\r\n");
                    flood(d, "-rw-r--r-- 1 u g 1 Jan 1 2026 " + std::string(65536, 'x'));
                    break;
                } else if (verb == "FEAT") Server::say(control, "211 End\r\n");
                else Server::say(control, "200 ok\r\n");
            }
            if (d >= 0) ::close(d);
        });
        auto conn = std::make_unique<FTPConnection>();
        ShownAlerts shown;
        shown.attach(*conn);
        conn->serverAddress = "127.0.0.1:" + std::to_string(server.controlPort);
        conn->loginUser = "someone";
        conn->loginPass = "pw";
        conn->skipSSL = true;
        conn->connect();
        ASSERT_TRUE(test::waitUntil([&] { return shown.any(); }, 60));
        const auto alerts = shown.list();
        EXPECT_EQ(alerts[0].kind, c.kind);
        EXPECT_EQ(alerts[0].message, c.message);
        EXPECT_TRUE(test::waitUntil([&] { return !conn->isBusy(); }, 10));
    }
}

}  // namespace
}  // namespace tw
