#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "protocols/TCPServer.h"
#include "protocols/sharing/FTPServer.h"

namespace tw {

// Where the two sharing listeners listen. 0 takes any free port (tests read it back).
struct SharingPorts {
    uint16_t web = 8080;
    uint16_t ftp = 2121;
};

// The Wi-Fi sharing servers as the application runs them: the two listeners with their Bonjour
// publication, the idle stop, the bad-login limit and the device-awake flag. Main thread only.
class SharingServers : public TCPServerDelegate {
public:
    explicit SharingServers(SharingPorts ports = {});
    ~SharingServers() override;
    SharingServers(const SharingServers&) = delete;
    SharingServers& operator=(const SharingServers&) = delete;

    void setPorts(SharingPorts ports) { ports_ = ports; }
    const SharingPorts& ports() const { return ports_; }

    // Nothing when it already runs; a listener that cannot listen is dropped, the user told and
    // its setting switched off.
    void startWebServer();
    void startFTPServer();
    void stopWebServer();
    void stopFTPServer();
    TCPServer* webServerListener() const { return webServerListener_.get(); }
    TCPServer* ftpServerListener() const { return ftpServerListener_.get(); }

    // A sharing connection was accepted or moved data: the idle stop moves to
    // "ActiveServerMinutes" from now, and the device stays awake.
    void serverIsActive();
    // Resign and background: no idle stop is pending any more, and the device may sleep.
    void stopActiveServerTimer();
    bool activeServerTimerPending() const { return idleTimer_ != 0; }
    void incrementBadLogins();
    int badLoginCount() const { return badLoginCount_; }
    // The FTP client engine's transfers keep the device awake too.
    void activeTransfer();
    void finishedTransfer();

    const std::string& bonjourPhoneName() const { return bonjourPhoneName_; }
    // Told after every Bonjour publication and whenever a server starts, fails to or stops (the
    // settings screen reloads its switches and address rows).
    std::function<void()> bonjourPublished;
    std::function<void()> serversChanged;

    // TCPServerDelegate
    void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override;
    void serverDidEnableBonjour(TCPServer* server, const std::string& name) override;
    void serverDidNotEnableBonjour(TCPServer* server, const std::map<std::string, std::string>& error) override;

private:
    std::unique_ptr<TCPServer> startListener(uint16_t port, const char* kind, const char* bonjourIdentifier);
    void idleTimerFired();
    void noActiveServers();
    void cancelIdleTimer();
    void sharingStopped();
    void changed();
    void switchedOff(const char* key);
    void letDeviceSleep();

    SharingPorts ports_;
    std::unique_ptr<TCPServer> webServerListener_;
    std::unique_ptr<TCPServer> ftpServerListener_;
    FTPServerHost ftpHost_;
    // One timer for the idle stop: activity moves idleDeadline_, and the timer, when it fires
    // early, sleeps again until the deadline.
    platform::RunLoop::TimerId idleTimer_ = 0;
    platform::Clock::TimePoint idleTimerDue_{};
    platform::Clock::TimePoint idleDeadline_{};
    int badLoginCount_ = 0;
    bool clientTransferRunning_ = false;
    bool sharingKeepsAwake_ = false;  // from sharing activity until the idle stop or leaving
    std::string bonjourPhoneName_;
};

}  // namespace tw
