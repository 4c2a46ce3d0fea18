#pragma once

// What the shell's tests against real servers share: a launched application on the real clock,
// a scratch folder on the server, the login from the connect screen, and the editor in front.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ShellFixture.h"
#include "_SharedCode/MyRevealViewController.h"
#include "editors/EditFileView.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "remote/ConnectV3.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw::test {

enum class Kind { ftp, ftps, sftp };

class ShellPeerTest : public ShellTest {
protected:
    void TearDown() override {
        platform::UIAlertView::dismissAllForTesting();
        ShellTest::TearDown();
    }

    void start(bool tablet) {
        ConnectV3::resetRestoreForTesting();
        launch(tablet);
        advance(1.1);
        platform::Clock::useReal();
    }
    bool settled(const std::function<bool()>& condition, double timeout = 30) {
        return waitUntil(
            [&] {
                driver.settle();
                return condition();
            },
            timeout);
    }
    bool shows(const std::string& text) {
        return settled([&] { return driver.render().find(text) != std::string::npos; });
    }
    static int port(Kind kind) {
        return requirePeerPort(kind == Kind::sftp ? "SSHD_PORT" : kind == Kind::ftps ? "VSFTPD_TLS_FORCED_PORT"
                                                                                    : "VSFTPD_PORT");
    }
    // Logs in from the connect screen and waits for the folder's listing to show the file.
    void connect(Kind kind, const std::string& file) {
        ASSERT_TRUE(driver.selectTab("FTP")) << driver.lastError();
        ASSERT_TRUE(driver.type("Server", "127.0.0.1:" + std::to_string(port(kind)) + "/" + folderName()))
            << driver.lastError();
        ASSERT_TRUE(driver.type("User Name", requirePeerSetting("PEER_USER")));
        ASSERT_TRUE(driver.type("Password", requirePeerSetting("PEER_PASSWORD")));
        ASSERT_TRUE(driver.tap(kind == Kind::sftp ? "SFTP" : kind == Kind::ftps ? "FTPS" : "FTP")) << driver.lastError();
        ASSERT_TRUE(driver.tap("Connect ➔")) << driver.lastError();
        ASSERT_TRUE(shows(file)) << driver.render();
    }
    // The editor in front: on a phone's FTP stack, or a tablet's file tab.
    EditFileView* editor() {
        if (iPAD) {
            for (const auto& entry : delegate->splitRightControllers()) {
                platform::UIViewController* screen = entry.get();
                if (auto* reveal = dynamic_cast<MyRevealViewController*>(screen)) screen = reveal->topViewController();
                if (auto* found = dynamic_cast<EditFileView*>(screen)) return found;
            }
            return nullptr;
        }
        return dynamic_cast<EditFileView*>(delegate->navigationController()->topViewController());
    }
    std::string folderName() const { return folder.path.filename().string(); }

    TrustPeerCertificate trust;
    platform::Driver driver;
    PeerFolder folder;
};

}  // namespace tw::test
