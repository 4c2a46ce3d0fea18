#pragma once

#include "platform/Clock.h"
#include "platform/DocumentsDoor.h"
#include "protocols/sharing/SharedPathResolver.h"
#include "protocols/TCPServer.h"

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// Serves one FTP client of the Wi-Fi sharing listener: Saved Files as "/", passive mode only.
// Lives on the main run loop and owns itself from the accepted connection until the client
// leaves (disconnectFromClient).
class FTPServer : public TCPServerDelegate, public std::enable_shared_from_this<FTPServer> {
public:
    static constexpr const char* kServerName = "Tidewater PRO";
    static constexpr const char* kServerVersion = "3.2.1";

    struct Timing {
        double idleTimeout = 300;  // seconds without a command or data moving: "421 Timeout." and close
        double closeGrace = 10;    // seconds a closing connection may take to deliver its last replies
    };
    static Timing& timing();

    static std::shared_ptr<FTPServer> create();
    ~FTPServer() override;

    // Takes the control connection accepted by the sharing listener (its peer is the client).
    void didAcceptIncomingConnection(TCPServer* listener, asio::ip::tcp::socket socket);
    // A client connected to the announced passive port.
    void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override;
    void disconnectFromClient();
    void disconnectDataFromClient();
    bool isConnected() const { return control_.has_value(); }

    // One control line: up to and including the first NUL or LF, as UTF-8 (Latin-1 bytes are
    // converted); "" while no line end has arrived.
    static std::string popLineFromData(std::string& data);
    std::string getFTPPathFor(const std::string& argument) const;
    // "drwxr-xr-x" from a mode; links count as folders.
    static std::string dirAttribString(unsigned mode, bool folderOrLink);
    // One listing line for the item at path (named name); "" when it has none.
    std::string getDirectoryLISTItem(const std::string& name, const std::filesystem::path& path, bool nlst,
                                     bool hidden) const;
    const std::string& currentDirectory() const { return currentDirectory_; }

private:
    enum class DataJob { None, Listing, SendFile, ReceiveFile };

    FTPServer();
    void readControl();
    void takeCommands();
    bool outboxFull() const;
    void parseControlData();
    void handleLine(const std::string& line);
    void handleLoggedIn(const std::string& verb, const std::string& argument);
    void sendCommandToStream(const std::string& reply);
    void writeNextReply();
    void closeAfterReplies();
    void touch();  // a command arrived or data moved
    void armIdleTimer(double seconds);
    void checkIdle();
    bool removesPrivateKeys(const SharedPath& path) const;
    void log(const std::string& text);
    void filesChanged();
    std::string welcome() const;

    struct Target {
        std::string ftpPath;
        SharedPath shared;
    };
    std::optional<Target> resolveArgument(const std::string& argument);
    bool isPrivate(const SharedPath& path) const;

    std::string doPASVCommand();
    std::string getDirectoryLISTReply(const SharedPath& path, bool nlst, bool hidden) const;
    void doList(const std::string& argument, bool nlst);
    void doRetr(const std::string& argument);
    void doStor(const std::string& argument, bool append);
    void doMfmt(const std::string& argument);
    // A transfer command needs a data connection that is open or announced.
    bool needData();
    void startDataJob();
    void sendNextFileChunk();
    void receiveNextChunk();
    void finishDataJob(const std::string& reply);
    void dropDataJob();
    void closeFile();  // of the data job, cut where an upload's bytes end

    std::optional<asio::ip::tcp::socket> control_;
    std::optional<asio::ip::tcp::endpoint> fromAddress_;
    std::shared_ptr<FTPServer> self_;  // alive while the client is connected
    std::string dataRead_;
    std::vector<char> readBuffer_;
    std::deque<std::string> outbox_;
    size_t outboxBytes_ = 0;
    bool reading_ = false;
    bool writing_ = false;
    bool closing_ = false;
    platform::Clock::TimePoint lastActivity_;
    uint64_t idleTimer_ = 0;

    bool loggedIn_ = false;
    bool gotUsername_ = false;
    std::string currentDirectory_ = "/";
    int type_ = 0;
    int64_t RESTat_ = 0;
    std::optional<SharedPath> renameFrom_;
    std::filesystem::path root_;
    // Every file operation of a client goes through here, beneath the shared folder.
    platform::DocumentsDoor door() const;

    std::unique_ptr<TCPServer> pasvListener_;
    std::optional<asio::ip::tcp::socket> data_;
    uint64_t dataGeneration_ = 0;  // completions of an earlier data connection are ignored
    DataJob job_ = DataJob::None;
    std::string dataToWrite_;
    int fileDescriptor_ = -1;
    int64_t announcedSize_ = 0;  // a download's size as its 150 reply gave it
    int64_t sentEnd_ = 0;        // where in its file the bytes of a download sent so far end
    int64_t receivedEnd_ = 0;    // an upload's end in its file: where the file is cut when it stops
    std::filesystem::path filePath_;
    bool filePrivate_ = false;
    std::vector<char> chunk_;
    std::chrono::system_clock::time_point today_;
};

// The application delegate's side of FTP sharing: makes one FTPServer for every control
// connection its listener accepts.
class FTPServerHost : public TCPServerDelegate {
public:
    void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override;
    void disconnectAll();
    size_t connectedClients();

private:
    std::vector<std::weak_ptr<FTPServer>> clients_;
};

}  // namespace tw
