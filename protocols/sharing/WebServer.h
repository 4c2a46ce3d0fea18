#pragma once

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "protocols/sharing/HTTPMultipartBody.h"
#include "protocols/sharing/HTTPRequestParser.h"
#include "protocols/TCPServer.h"

namespace tw {

namespace platform {
class RunLoop;
}

// One connection of the Wi-Fi HTTP sharing server: reads one HTTP/1.0 request, answers it from
// Saved Files (folder page, file, upload) and closes. It keeps itself alive from acceptance
// until disconnectFromClient. Reads and sends are completion-driven on the run loop that owns
// the socket.
class WebServer : public TCPServerDelegate,
                  public HTTPMultipartReader::Sink,
                  public std::enable_shared_from_this<WebServer> {
public:
    struct Timing {
        double idleTimeout = 60;    // seconds without a read or write completing
        double headerTimeout = 60;  // seconds from a request's first byte to the end of its header
    };
    static Timing& timing();

    static std::shared_ptr<WebServer> create();
    // Makes a connection object for an accepted socket of the web listener.
    static void serve(TCPServer* server, asio::ip::tcp::socket socket);
    static int liveConnections();  // main-loop tests: how many connections are still open

    ~WebServer() override;

    void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override;
    void disconnectFromClient();

    // What the connection is reading or sending.
    enum class Task : int { None = 0, Header = 1, UploadBody = 2, Reply = 3 };
    Task iTask = Task::None;
    const HTTPRequest& request() const { return parser_.request(); }

private:
    WebServer();  // defined apart: the read buffer is not zeroed for every connection

    void readMore();
    void didRead(size_t n);
    void parseHTMLHeader();
    void parseFormData();
    void dispatch();
    bool isAuthorised();

    void makeDirectoryListing();
    void sendHttpObjectFileHeaderCode(int status, const std::string& path);
    void sendHTMLReplyHeaderCode(int status, std::string text);
    void sendUploadFailed();
    void sendReply(std::string header, std::string text, int fileDescriptor, int64_t fileSize);
    void sendFileBytes();
    void finishedSending();
    void drainUntilClosed();
    void log(int status, int64_t size);
    void touch();  // activity: the idle time starts again and the shell is told
    void armIdleTimer(double seconds);

    void partBegin(const std::string& fileName) override;
    void partData(std::string_view bytes) override;
    void partEnd() override;
    void partAbandoned() override;
    void abandonUpload();

    std::shared_ptr<WebServer> self_;  // the object owns itself while connected
    std::optional<asio::ip::tcp::socket> socket_;
    platform::RunLoop* loop_ = nullptr;
    uint64_t idleTimer_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
    uint64_t headerTimer_ = 0;  // from the request's first byte until its header is complete
    std::string peerAddress_;
    bool closed_ = false;
    bool headOnly_ = false;
    bool corked_ = false;  // TCP_CORK set until a header and its file have left
    bool wholeRequestRead_ = false;  // a GET or HEAD without a body: nothing more will come

    HTTPRequestParser parser_;
    std::string dataRead;
    std::array<char, 64 * 1024> readBuffer_;  // left unzeroed: only what a read filled is used
    int64_t bodyBytesRead_ = 0;  // of a body that is not a form: read and dropped
    std::unique_ptr<HTTPMultipartBody> form_;

    // The upload part being written: a hidden temporary beside its target, renamed when complete.
    int uploadFile_ = -1;
    std::filesystem::path uploadTemp_;
    std::filesystem::path uploadTarget_;
    bool uploadProtected_ = false;
    // Names of the parts that could not be stored, with the system's reason: the reply says so.
    std::vector<std::string> uploadFailures_;

    std::string dataToWrite;
    int readStreamSendFile_ = -1;
    int64_t sendFileOffset_ = 0;
    int64_t sendFileSize_ = 0;
};

}  // namespace tw
