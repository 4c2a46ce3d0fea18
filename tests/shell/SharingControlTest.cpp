#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The launched application with both sharing servers switched on; curl and lftp run as
// separate processes while the test pumps the main loop.
class SharingControlTest : public ShellTest {
protected:
    void launchSharing(bool web = true, bool ftp = true) {
        auto& store = platform::UserDefaults::standard();
        store.setObject(web ? "1" : "0", kWebServerKey);
        store.setObject(ftp ? "1" : "0", kFTPServerKey);
        launch();
        writeFile(platform::Sandbox::savedFiles() / "shared-note.txt", "hello");
    }
    static void requireTool(const char* tool) {
        if (commandOutput(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    std::string runClient(const std::string& command) {
        auto future = std::async(std::launch::async, [command] { return commandOutput(command + " 2>&1; echo EXIT=$?"); });
        bool done = waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60);
        EXPECT_TRUE(done) << command;
        return future.get();
    }
    static bool succeeded(const std::string& out) { return out.find("EXIT=0\n") != std::string::npos; }
    std::string webPort() { return std::to_string(delegate->sharingServers().webServerListener()->port()); }
    std::string ftpPort() { return std::to_string(delegate->sharingServers().ftpServerListener()->port()); }
    bool bothOn() {
        return delegate->sharingServers().webServerListener() && delegate->sharingServers().ftpServerListener();
    }
    bool bothOff() {
        return !delegate->sharingServers().webServerListener() && !delegate->sharingServers().ftpServerListener();
    }
    std::string curlWeb(const std::string& port, const std::string& login = {}) {
        return runClient("curl -sS --max-time 10 " + (login.empty() ? "" : "-u '" + login + "' ") + "http://127.0.0.1:" +
                         port + "/");
    }
    std::string lftpList(const std::string& port) {
        return runClient("timeout 30 lftp -e 'set net:max-retries 1; set net:timeout 5; cls -1; quit' -p " + port +
                         " -u anyone,x 127.0.0.1");
    }
    // A port something else listens on, held until the returned socket is closed.
    static std::pair<int, uint16_t> holdAPort() {
        int holder = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        EXPECT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(holder, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
        return {holder, ntohs(address.sin_port)};
    }
    // The Settings screen's sharing row as drawn.
    std::string sharingRow(int row) {
        auto* cell = delegate->settingsViewController()->tableView()->cellForRowAtIndexPath({2, row});
        return cell ? cell->rowText() : "(no row)";
    }
    static std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        for (const auto& a : platform::UIAlertView::shownAlerts()) titles.push_back(a->title());
        return titles;
    }
};

TEST_F(SharingControlTest, ClientsReachBothServersUntilResignAndAgainAfterBecomingActive) {
    requireTool("curl");
    requireTool("lftp");
    launchSharing();
    ASSERT_TRUE(bothOn());
    std::string web = webPort(), ftp = ftpPort();
    std::string page = curlWeb(web);
    EXPECT_TRUE(succeeded(page)) << page;
    EXPECT_NE(page.find("shared-note.txt"), std::string::npos) << page;
    std::string listing = lftpList(ftp);
    EXPECT_TRUE(succeeded(listing)) << listing;
    EXPECT_NE(listing.find("shared-note.txt"), std::string::npos) << listing;
    EXPECT_TRUE(platform::UIApplication::sharedApplication().isIdleTimerDisabled());  // sharing keeps it awake

    platform::UIApplication::sharedApplication().resignActive();
    EXPECT_TRUE(bothOff());
    EXPECT_FALSE(delegate->sharingServers().activeServerTimerPending());
    EXPECT_FALSE(platform::UIApplication::sharedApplication().isIdleTimerDisabled());
    std::string refused = runClient("curl -sS --max-time 5 http://127.0.0.1:" + web + "/");
    EXPECT_NE(refused.find("EXIT=7"), std::string::npos) << refused;  // connection refused
    refused = runClient("curl -sS --max-time 5 ftp://127.0.0.1:" + ftp + "/");
    EXPECT_NE(refused.find("EXIT=7"), std::string::npos) << refused;

    platform::UIApplication::sharedApplication().becomeActive();
    ASSERT_TRUE(bothOn());
    EXPECT_TRUE(succeeded(curlWeb(webPort())));
    EXPECT_TRUE(succeeded(lftpList(ftpPort())));
}

TEST_F(SharingControlTest, ServersSwitchedOffStayOffOnActivationAndStartingTwiceChangesNothing) {
    launchSharing(true, false);
    TCPServer* web = delegate->sharingServers().webServerListener();
    ASSERT_TRUE(web);
    EXPECT_FALSE(delegate->sharingServers().ftpServerListener());
    delegate->startWebServer();
    EXPECT_EQ(delegate->sharingServers().webServerListener(), web);
    delegate->stopFTPServer();  // already off
    delegate->stopWebServer();
    delegate->stopWebServer();
    EXPECT_TRUE(bothOff());
}

TEST_F(SharingControlTest, EleventhBadLoginStopsBothServersWithTheAlertAndTheTwelfthAgain) {
    requireTool("curl");
    auto& store = platform::UserDefaults::standard();
    store.setObject("tw", kFileShareUserKey);
    store.setObject(myEncryptString1("pw"), kFileSharePassKey);
    launchSharing();
    std::string web = webPort();
    EXPECT_TRUE(succeeded(curlWeb(web, "tw:pw")));
    for (int i = 1; i <= 10; ++i) curlWeb(web, "tw:wrong" + std::to_string(i));
    EXPECT_TRUE(bothOn()) << "ten failures are allowed";
    EXPECT_TRUE(alertTitles().empty());
    curlWeb(web, "tw:wrong11");
    EXPECT_TRUE(bothOff());
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Too Many Bad Logins"});
    EXPECT_EQ(platform::UIAlertView::frontAlert()->message(),
              "There have been too many bad login attempts to the Web/FTP service.  Turning off the sharing of your "
              "\"Saved Files\".");
    platform::UIAlertView::frontAlert()->pressButton("OK");

    // Switched on again, the next failure (over FTP this time) stops them again.
    delegate->startWebServer();
    delegate->startFTPServer();
    std::string out = runClient("curl -sS --max-time 10 ftp://tw:nope@127.0.0.1:" + ftpPort() + "/");
    EXPECT_FALSE(succeeded(out)) << out;
    EXPECT_TRUE(bothOff());
    EXPECT_EQ(delegate->sharingServers().badLoginCount(), 12);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Too Many Bad Logins"});
}

TEST_F(SharingControlTest, IdleStopFollowsTheLastActivityOnTheManualClock) {
    struct Case {
        const char* minutes;
        double quietBeforeCheck;  // seconds after the last activity
        bool stillOn;
    };
    const Case cases[] = {
        {"10", 599, true},
        {"10", 600, false},
        {"1", 61, false},
        {"0", 86400, true},   // never stops by idleness
        {"-3", 86400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.minutes) + " min, " + std::to_string(c.quietBeforeCheck) + " s quiet");
        platform::UserDefaults::standard().setObject(c.minutes, kActiveServerMinutesKey);
        launchSharing();
        auto& app = platform::UIApplication::sharedApplication();
        EXPECT_FALSE(app.isIdleTimerDisabled()) << "a server nobody uses lets the device sleep";
        // Activity every 5 minutes for half an hour: the stop keeps moving.
        for (int i = 0; i < 6; ++i) {
            delegate->serverIsActive();
            advance(std::min(c.quietBeforeCheck, 300.0) / 2);
            ASSERT_TRUE(bothOn());
        }
        delegate->serverIsActive();
        advance(c.quietBeforeCheck);
        EXPECT_EQ(bothOn(), c.stillOn);
        EXPECT_EQ(app.isIdleTimerDisabled(), c.stillOn);
        EXPECT_EQ(delegate->sharingServers().activeServerTimerPending(), c.stillOn && std::atoi(c.minutes) > 0);
    }
}

TEST_F(SharingControlTest, ShorterIdleSettingTakesEffectAtTheNextActivity) {
    platform::UserDefaults::standard().setObject("10", kActiveServerMinutesKey);
    launchSharing();
    delegate->serverIsActive();
    platform::UserDefaults::standard().setObject("1", kActiveServerMinutesKey);
    delegate->serverIsActive();
    advance(60);
    EXPECT_TRUE(bothOff());
}

TEST_F(SharingControlTest, ClientTransferKeepsTheDeviceAwakeUntilTheSharingIdleStop) {
    platform::UserDefaults::standard().setObject("10", kActiveServerMinutesKey);
    launchSharing();
    auto& app = platform::UIApplication::sharedApplication();
    delegate->activeTransfer();
    EXPECT_TRUE(app.isIdleTimerDisabled());
    delegate->serverIsActive();
    delegate->finishedTransfer();
    EXPECT_TRUE(app.isIdleTimerDisabled()) << "the sharing idle timer is pending";
    advance(600);
    EXPECT_FALSE(app.isIdleTimerDisabled());

    // A transfer still running when sharing goes idle keeps the device awake.
    launchSharing();
    delegate->activeTransfer();
    delegate->serverIsActive();
    advance(600);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    delegate->finishedTransfer();
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

TEST_F(SharingControlTest, PortAlreadyTakenLeavesThatServerOffWithTheAlertAndTheNextStartTriesAgain) {
    auto [holder, taken] = holdAPort();
    sharingPorts = {0, taken};
    launchSharing();
    EXPECT_TRUE(delegate->sharingServers().webServerListener());
    EXPECT_FALSE(delegate->sharingServers().ftpServerListener());
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Wi-Fi Sharing");
    EXPECT_EQ(alert->message(), "The FTP server could not start on port " + std::to_string(taken) +
                                    ": Address already in use");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    alert->pressButton("OK");

    ::close(holder);
    delegate->startFTPServer();  // the dead listener was not kept, so this one listens
    ASSERT_TRUE(delegate->sharingServers().ftpServerListener());
    EXPECT_EQ(delegate->sharingServers().ftpServerListener()->port(), taken);
}

// The switches and address rows show whether each server listens: a server stopped by idleness
// or by bad logins is off there, and its row says it waits for the next activation; one that a
// taken port kept from starting is switched off.
TEST_F(SharingControlTest, SettingsSwitchesAndAddressRowsFollowWhetherEachServerListens) {
    launchSharing();
    platform::Driver driver(delegate->window());
    ASSERT_TRUE(driver.selectTab("Settings")) << driver.lastError();
    const std::string stopped = "stopped until Tidewater is active again";
    auto expectOn = [&] {
        EXPECT_EQ(sharingRow(3), "Enable Web Server | (on)");
        EXPECT_EQ(sharingRow(4).find(stopped), std::string::npos) << sharingRow(4);
        EXPECT_NE(sharingRow(4).find(" : " + webPort()), std::string::npos) << sharingRow(4);
        EXPECT_EQ(sharingRow(5), "Enable FTP Server | (on)");
        EXPECT_NE(sharingRow(6).find(" port " + ftpPort()), std::string::npos) << sharingRow(6);
    };
    auto expectStopped = [&](bool web, bool ftp) {
        EXPECT_EQ(sharingRow(3), std::string("Enable Web Server | ") + (web ? "(off)" : "(on)"));
        EXPECT_EQ(sharingRow(4) == "Web: " + stopped, web) << sharingRow(4);
        EXPECT_EQ(sharingRow(5), std::string("Enable FTP Server | ") + (ftp ? "(off)" : "(on)"));
        EXPECT_EQ(sharingRow(6) == "FTP: " + stopped, ftp) << sharingRow(6);
        // Still switched on in the settings: the next activation starts them again.
        EXPECT_EQ(setting(kWebServerKey), "1");
        EXPECT_EQ(setting(kFTPServerKey), "1");
    };
    auto reactivate = [&] {
        platform::UIApplication::sharedApplication().resignActive();
        platform::UIApplication::sharedApplication().becomeActive();
        pumpMain();
    };
    expectOn();

    delegate->serverIsActive();
    advance(600);  // the idle stop
    ASSERT_TRUE(bothOff());
    expectStopped(true, true);
    reactivate();
    ASSERT_TRUE(bothOn());
    expectOn();

    for (int i = 0; i < 11; ++i) delegate->incrementBadLogins();
    ASSERT_TRUE(bothOff());
    expectStopped(true, true);
    ASSERT_TRUE(platform::UIAlertView::frontAlert());
    platform::UIAlertView::frontAlert()->pressButton("OK");

    // A taken port: the switch the person sees off is off in the settings too, with no row
    // promising a start at the next activation.
    auto [holder, taken] = holdAPort();
    delegate->setSharingPorts({0, taken});
    reactivate();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Wi-Fi Sharing"});
    EXPECT_EQ(sharingRow(3), "Enable Web Server | (on)");
    EXPECT_EQ(sharingRow(5), "Enable FTP Server | (off)");
    EXPECT_EQ(sharingRow(6), "(no row)");
    EXPECT_EQ(setting(kWebServerKey), "1");
    EXPECT_EQ(setting(kFTPServerKey), "0");
    ::close(holder);
    reactivate();
    EXPECT_FALSE(delegate->sharingServers().ftpServerListener()) << "switched off: not started again by itself";
}

}  // namespace
}  // namespace tw::test
