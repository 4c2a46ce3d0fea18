/*
 * Runs a web and an FTP listener for Wi-Fi sharing and shuts them down after a spell without
 * activity or too many failed logins. startListener makes either one on the main run loop, and
 * accepted sockets come back through didAcceptConnectionForServer, which hands them to the
 * matching protocol code. A non-null listener pointer is what counts as running. Activity reports
 * move one idle deadline, while two flags, one for sharing and one for client transfers, decide
 * together whether the device may sleep.
 */
#include "shell/SharingServers.h"

#include <algorithm>

#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "protocols/sharing/WebServer.h"

namespace tw {

namespace {

constexpr int kBadLoginLimit = 10;  // the next failure stops sharing

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

}  // namespace

SharingServers::SharingServers(SharingPorts ports) : ports_(ports) {}

SharingServers::~SharingServers() {
    // The timer's callback holds a plain this, so it must not stay pending past this point.
    cancelIdleTimer();
    ftpHost_.disconnectAll();
    if (webServerListener_) webServerListener_->stop();
    if (ftpServerListener_) ftpServerListener_->stop();
}

std::unique_ptr<TCPServer> SharingServers::startListener(uint16_t port, const char* kind,
                                                         const char* bonjourIdentifier) {
    auto listener = std::make_unique<TCPServer>();
    listener->setUseAssignedPort(port);
    listener->setDelegate(this);
    TCPServerError error = TCPServerError::None;
    std::string reason;
    if (!listener->start(platform::RunLoop::main(), &error, &reason)) {
        platform::logLine("Failed creating server: " + std::to_string(static_cast<int>(error)) + " " + reason);
        // Not kept: the next start tries again instead of counting a dead listener as on.
        std::string message = replaced(L("The %@ server could not start on port %i: %@"), "%@", L(kind));
        // replaced() changes only the first match. With the kind already filled in, "%i" becomes
        // the port and the next "%@" found is the one for the reason: "The Web server could not
        // start on port 8080: ...".
        message = replaced(message, "%i", std::to_string(port));
        message = replaced(message, "%@", reason);
        // The launch and the activation right after it both try: one alert is enough.
        for (const auto& shown : platform::UIAlertView::shownAlerts())
            if (shown->title() == L("Wi-Fi Sharing") && shown->message() == message) return nullptr;
        showOnMainThread(platform::UIAlertView::make(L("Wi-Fi Sharing"), message, L("OK")));
        return nullptr;
    }
    // A listener that cannot be advertised is still returned: it accepts connections, only without
    // being announced.
    auto type = TCPServer::bonjourTypeFromIdentifier(bonjourIdentifier);
    if (!type || !listener->enableBonjourWithDomain("local", *type, ""))
        platform::logLine("Failed advertising server");
    return listener;
}

void SharingServers::startWebServer() {
    if (webServerListener_) return;
    webServerListener_ = startListener(ports_.web, "Web", "Tidewater-WebServer");
    // The setting goes off before changed() runs, so whoever reloads on that call finds it already
    // written.
    if (!webServerListener_) switchedOff(kWebServerKey);
    changed();
}

void SharingServers::startFTPServer() {
    if (ftpServerListener_) return;
    ftpServerListener_ = startListener(ports_.ftp, "FTP", "Tidewater-FTPServer");
    if (!ftpServerListener_) switchedOff(kFTPServerKey);
    changed();
}

void SharingServers::stopWebServer() {
    if (!webServerListener_) return;
    webServerListener_->stop();
    // sharingStopped() looks at both pointers, so this one has to be empty before the call.
    webServerListener_.reset();
    sharingStopped();
}

void SharingServers::stopFTPServer() {
    if (!ftpServerListener_) return;
    ftpServerListener_->stop();
    ftpServerListener_.reset();
    sharingStopped();
}

// A server that could not start is shown off beside its alert: its setting says off as well, so it
// does not start by itself at a later activation or launch.
void SharingServers::switchedOff(const char* key) {
    auto& store = platform::UserDefaults::standard();
    store.setObject("0", key);
    if (!store.synchronize()) platform::logLine(std::string("Could not store ") + key);
}

void SharingServers::changed() {
    if (serversChanged) serversChanged();
}

void SharingServers::sharingStopped() {
    changed();
    // While the other server still runs, the idle timer and the awake flag stay as they are.
    if (webServerListener_ || ftpServerListener_) return;
    cancelIdleTimer();
    letDeviceSleep();
}

void SharingServers::didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) {
    // A socket from a server that is neither current listener is taken by no one and closes as it
    // goes out of scope.
    if (server == webServerListener_.get()) WebServer::serve(server, std::move(socket));
    else if (server == ftpServerListener_.get()) ftpHost_.didAcceptConnectionForServer(server, std::move(socket));
}

void SharingServers::serverDidEnableBonjour(TCPServer*, const std::string& name) {
    platform::logLine("iPhone Name from Bonjour: " + name);
    // The cast matters where char is signed: the UTF-8 bytes of "é", 0xC3 0xA9, would be negative
    // there and pass as below 0x80. Such a name is not stored, and the one kept before it stays.
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        bonjourPhoneName_ = name;
        auto& store = platform::UserDefaults::standard();
        store.setObject(name, kiPhoneNameKey);
        store.synchronize();
    }
    if (bonjourPublished) bonjourPublished();
}

void SharingServers::serverDidNotEnableBonjour(TCPServer*, const std::map<std::string, std::string>&) {
    platform::logLine("Failed advertising server");
}

void SharingServers::serverIsActive() {
    int minutes = platform::UserDefaults::standard().integerForKey(kActiveServerMinutesKey);
    if (minutes > 0) {
        double seconds = minutes * 60.0;
        auto now = platform::Clock::now();
        // With a setting of 10 minutes, activity at 0:00 arms the timer for 10:00. More activity
        // at 4:00 moves only the deadline, to 14:00; the timer fires at 10:00 and sleeps the 4
        // minutes left. If the setting is 2 at 5:00, the deadline becomes 7:00, earlier than the
        // timer, which is then replaced.
        idleDeadline_ = now + platform::secondsToDuration(seconds);
        // A shorter setting than the pending timer's needs an earlier timer; otherwise the
        // pending one sleeps on when it fires.
        if (idleTimer_ && idleTimerDue_ > idleDeadline_) cancelIdleTimer();
        if (!idleTimer_) {
            idleTimerDue_ = idleDeadline_;
            idleTimer_ = platform::RunLoop::main().after(seconds, [this] { idleTimerFired(); });
        }
    } else {
        cancelIdleTimer();
    }
    sharingKeepsAwake_ = true;
    platform::UIApplication::sharedApplication().setIdleTimerDisabled(true);
}

void SharingServers::idleTimerFired() {
    // The fired timer's id is spent, so it is cleared before anything can test or cancel it.
    idleTimer_ = 0;
    auto now = platform::Clock::now();
    if (now < idleDeadline_) {
        idleTimerDue_ = idleDeadline_;
        double rest = std::chrono::duration<double>(idleDeadline_ - now).count();
        idleTimer_ = platform::RunLoop::main().after(rest, [this] { idleTimerFired(); });
        return;
    }
    noActiveServers();
}

void SharingServers::noActiveServers() {
    // Read again because the setting may have become 0 while the timer ran. The servers then stay
    // up and only sharing's hold on the device's sleep is dropped.
    if (platform::UserDefaults::standard().integerForKey(kActiveServerMinutesKey) > 0) {
        platform::logLine("Sharing idle: stopping the servers");
        stopFTPServer();
        stopWebServer();
    }
    letDeviceSleep();
}

void SharingServers::cancelIdleTimer() {
    if (idleTimer_) platform::RunLoop::main().cancel(idleTimer_);
    idleTimer_ = 0;
}

void SharingServers::stopActiveServerTimer() {
    cancelIdleTimer();
    letDeviceSleep();
}

void SharingServers::letDeviceSleep() {
    sharingKeepsAwake_ = false;
    // A client transfer still needs the device awake; finishedTransfer() lifts the hold later,
    // once it sees sharingKeepsAwake_ is off.
    if (clientTransferRunning_) return;
    platform::UIApplication::sharedApplication().setIdleTimerDisabled(false);
}

void SharingServers::incrementBadLogins() {
    ++badLoginCount_;
    if (badLoginCount_ <= kBadLoginLimit) return;
    stopWebServer();
    stopFTPServer();
    showOnMainThread(platform::UIAlertView::make(
        "Too Many Bad Logins",
        "There have been too many bad login attempts to the Web/FTP service.  Turning off the sharing of your "
        "\"Saved Files\".",
        "OK"));
}

void SharingServers::activeTransfer() {
    clientTransferRunning_ = true;
    platform::UIApplication::sharedApplication().setIdleTimerDisabled(true);
}

void SharingServers::finishedTransfer() {
    clientTransferRunning_ = false;
    if (!sharingKeepsAwake_) platform::UIApplication::sharedApplication().setIdleTimerDisabled(false);
}

}  // namespace tw
