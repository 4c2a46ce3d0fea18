#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/SiteIcons.h"
#include "editors/WebHistory.h"
#include "editors/WwwBookmarkView.h"
#include "platform/Device.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIWindow.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw::test {

// The queue as the web screens use it: every web download job with its server and port.
class RecordingWebQueue : public RecordingTransferQueue {
public:
    int addBatchItemAction(TransferAction action, const std::string& name, const std::string& path, int64_t size,
                           const std::string& server, int port, const std::string& user, const std::string& password,
                           const std::string& protocol, const std::string& local, bool clean, bool kick) override {
        jobs.push_back(std::to_string(static_cast<int>(action)) + " " + name + " " + server + " " + std::to_string(port) +
                       " " + protocol + " " + local + (clean ? " clean" : "") + (kick ? " start" : ""));
        return RecordingTransferQueue::addBatchItemAction(action, name, path, size, server, port, user, password,
                                                          protocol, local, clean, kick);
    }
    std::vector<std::string> jobs;
};

// A port that accepts connections and never answers: a load stays in progress.
class SilentPort {
public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The line the console prints for the first text field shown (a web screen's address field).
inline std::string fieldLine(const std::string& screen) {
    auto at = screen.find('{');
    if (at == std::string::npos) return {};
    auto start = screen.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return screen.substr(start, screen.find('\n', at) - start);
}

class RecordingWebShell : public RecordingAppServices {
public:
    void newSkylarkTab(const std::string& url) override { record("newSkylarkTab " + url); }
    void setFtpConnection(FTPConnection* c) override { connection = c; }
    FTPConnection* ftpConnection() override { return connection; }
    FTPConnection* connection = nullptr;
};

class WebScreensTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        platform::UIApplication::resetForTesting();
        platform::UIPasteboard::resetForTesting();
        platform::UIPopoverController::dismissAllForTesting();
        platform::UIActionSheet::dismissAllForTesting();
        platform::UIAlertView::dismissAllForTesting();
        currentLocalFolder.reset();
        WebHistory::shared().reload();
        SiteIcons::shared().clear();
        window = std::make_shared<platform::UIWindow>();
    }
    void TearDown() override {
        platform::RunLoop::main().runPending();
        platform::UIAlertView::dismissAllForTesting();
        platform::UIActionSheet::dismissAllForTesting();
        platform::UIPopoverController::dismissAllForTesting();
        window.reset();
        pumpMain();
        useDevice(false);
        SandboxTest::TearDown();
    }
    void useDevice(bool tablet) {
        platform::Device::setCurrent(tablet ? platform::DeviceInfo::tabletDevice() : platform::DeviceInfo::phoneDevice());
        resetHardwareCaches();
        iPAD = tablet;
    }
    void show(platform::UIViewControllerPtr root) {
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        driver.settle();
    }
    platform::UserDefaults& store() { return platform::UserDefaults::standard(); }
    // One web bookmark, "Local", to the test site's index page on a loopback port.
    static void storeLocalBookmark(int port) {
        WwwBookmarkView::storeFolder("", {{{"Name", "Local"}, {"URL", "127.0.0.1:" + std::to_string(port) + "/index.html"},
                                           {"Server", "127.0.0.1"}}});
    }

    RecordingWebShell shell;
    RecordingWebQueue queue;
    std::shared_ptr<platform::UIWindow> window;
    platform::Driver driver{nullptr};
};

}  // namespace tw::test
