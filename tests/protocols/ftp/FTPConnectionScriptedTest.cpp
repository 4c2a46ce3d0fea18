#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "protocols/ftp/FTPConnection.h"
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
    conn->performAndWait([&] {
        EXPECT_EQ(conn->cwd, "/srv/ftp");
        EXPECT_EQ(conn->initialCurrentDirectory, "pub/files");
        EXPECT_EQ(conn->currentPort, server.port());
    });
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

}  // namespace
}  // namespace tw
