#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "protocols/ftp/FTPConnection.h"
#include "support/FTPPeerFixture.h"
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
    StrictDataServer(int64_t sizeOnServer) : sizeOnServer_(sizeOnServer) {
        control_ = listenLocal(controlPort);
        data_ = listenLocal(dataPort);
        thread_ = std::thread([this] { run(); });
    }
    ~StrictDataServer() {
        ::shutdown(control_, SHUT_RDWR);
        ::shutdown(data_, SHUT_RDWR);
        thread_.join();
        ::close(control_);
        ::close(data_);
    }
    int controlPort = 0;
    int dataPort = 0;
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
    static int listenLocal(int& port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 2);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        return fd;
    }
    static bool readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    static void say(int fd, const std::string& line) { (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL); }
    void run() {
        if (!readable(control_, 10000)) return;
        int c = ::accept(control_, nullptr, nullptr);
        if (c < 0) return;
        say(c, "220 strict\r\n");
        int d = -1;
        std::string buffer;
        char bytes[4096];
        for (;;) {
            auto end = buffer.find("\r\n");
            if (end == std::string::npos) {
                if (!readable(c, 10000)) break;
                ssize_t n = ::recv(c, bytes, sizeof bytes, 0);
                if (n <= 0) break;
                buffer.append(bytes, static_cast<std::size_t>(n));
                continue;
            }
            const std::string command = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(command);
            }
            const std::string verb = command.substr(0, command.find(' '));
            if (verb == "USER") say(c, "331 pass\r\n");
            else if (verb == "PASS") say(c, "230 in\r\n");
            else if (verb == "SYST") say(c, "215 UNIX Type: L8\r\n");
            else if (verb == "PWD") say(c, "257 \"/\"\r\n");
            else if (verb == "SIZE") say(c, "213 " + std::to_string(sizeOnServer_) + "\r\n");
            else if (verb == "PASV") {
                say(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort / 256) + "," +
                           std::to_string(dataPort % 256) + ")\r\n");
                if (readable(data_, 10000)) d = ::accept(data_, nullptr, nullptr);
            } else if (verb == "REST") {
                if (d >= 0 && readable(d, 500)) dataBeforeStor = true;
                say(c, "350 Restarting\r\n");
            } else if (verb == "STOR") {
                if (d < 0) break;
                say(c, "150 Ok to send data\r\n");
                std::string got;
                while (readable(d, 10000)) {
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
                say(c, "226 Transfer complete\r\n");
                done = true;
            } else if (verb == "FEAT") say(c, "211 End\r\n");
            else say(c, "200 ok\r\n");
        }
        if (d >= 0) ::close(d);
        ::close(c);
    }
    int64_t sizeOnServer_;
    int control_ = -1;
    int data_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;  // guards commands_ and stored_
    std::vector<std::string> commands_;
    std::string stored_;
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
    EXPECT_EQ(server.received(), (std::vector<std::string>{"USER someone", "PASS pw", "SYST", "FEAT",
                                                           "CLNT Tidewater-3.2.1", "PWD"}));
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
    std::vector<FTPAlert> alerts;
    std::mutex mutex;
    conn->showAlert = [&](const FTPAlert& a) {
        std::lock_guard lock(mutex);
        alerts.push_back(a);
    };
    conn->serverAddress = "127.0.0.1:" + std::to_string(server.port());
    conn->loginUser = "someone";
    conn->loginPass = "pw";
    conn->skipSSL = true;
    conn->connect();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return !alerts.empty();
    }, kLoginTimeout)) << conn->transferLog();
    std::lock_guard lock(mutex);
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
    conn->serverAddress = "127.0.0.1:" + std::to_string(server.controlPort);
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

}  // namespace
}  // namespace tw
