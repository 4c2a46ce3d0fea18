#include <gtest/gtest.h>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Scrambler.h"
#include "platform/Clock.h"
#include "platform/Sandbox.h"
#include "platform/net/Reachability.h"
#include "platform/ui/UIAccelerometer.h"
#include "remote/BookmarkManagerV4.h"
#include "remote/ConnectFixture.h"

namespace tw::test {
namespace {

class ConnectV3Test : public ConnectFixture {};

TEST_F(ConnectV3Test, ShakeClearsTheFormUnlessAFieldIsEditedAndOnlyOncePerHalfSecond) {
    settings().setObject("srv.example", kServerNameKey);
    settings().setObject("me", kUserNameKey);
    makeScreen();
    auto& acc = platform::UIAccelerometer::sharedAccelerometer();
    EXPECT_DOUBLE_EQ(acc.updateInterval(), 0.04);

    connect->loginPass()->becomeFirstResponder();
    acc.inject({2.2, 2.0, -1, 100.0});
    EXPECT_EQ(connect->serverName()->text(), "srv.example");  // being edited: nothing cleared
    connect->loginPass()->resignFirstResponder();
    acc.inject({-2.2, -2.0, -1, 100.3});  // within 0.5 s of the shake taken above: ignored
    EXPECT_EQ(connect->serverName()->text(), "srv.example");
    acc.inject({0, 0, -1, 100.4});  // a gentle sample is no shake
    acc.inject({2.2, 2.0, -1, 101.0});
    EXPECT_EQ(connect->serverName()->text(), "");
    EXPECT_EQ(connect->loginUser()->text(), "");
    EXPECT_EQ(settings().stringForKey(kLastBookmarkPKKey), "-1");
}

TEST_F(ConnectV3Test, RefusalsStopBeforeAnythingIsSaved) {
    makeScreen();
    struct Case {
        const char* server;
        bool online;
        const char* title;
    };
    const Case cases[] = {{"", true, "No Server Entered"},
                          {"me@host.example", true, "Server Format Error"},
                          {"host.example", false, "No Internet?"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        settings().setObject("before", kServerNameKey);
        platform::Reachability::setInterfaceLister([&]() -> std::optional<std::vector<platform::InterfaceAddress>> {
            if (c.online) return std::vector<platform::InterfaceAddress>{{"lo", "127.0.0.1", true, true}};
            return std::vector<platform::InterfaceAddress>{{"eth0", "", false, false}};
        });
        connect->serverName()->setText(c.server);
        connect->clickConnect();
        pumpMain();
        EXPECT_EQ(frontAlertTitle(), c.title);
        EXPECT_EQ(settings().stringForKey(kServerNameKey), "before");
        EXPECT_EQ(connect->theConnection(), nullptr);
        platform::UIAlertView::dismissAllForTesting();
    }
    platform::Reachability::setInterfaceLister({});
}

TEST_F(ConnectV3Test, FTPConnectWritesTheTLSSettingsAndPushesTheBrowser) {
    makeScreen();
    struct Case {
        const char* server;
        int chosen;
        const char* secure;
        const char* title;
    };
    // Nothing listens on port 1: only what the action does before the server answers counts.
    const Case cases[] = {{"ftps://127.0.0.1:1/pub/x", 0, "1", "Browser /pub/x"}, {"ftp://127.0.0.1:1", 1, "1", "Browser "},
                          {"127.0.0.1:1", 0, "0", "Browser "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        connect->protocolType()->setSelectedSegmentIndex(c.chosen);
        connect->serverName()->setText(c.server);
        connect->clickConnect();
        pumpMain();
        EXPECT_EQ(settings().stringForKey(kSecurityWarningKey), c.secure);
        EXPECT_EQ(settings().stringForKey(kAlwaysTrySSLKey), c.secure);
        ASSERT_TRUE(top());
        EXPECT_EQ(top()->title(), c.title);
        EXPECT_EQ(settings().stringForKey(kServerNameKey), std::string(c.server).substr(std::string(c.server).find("127")));
        // The screen's own engine goes to the shell, set up for this login.
        FTPConnection* engine = connect->theConnection();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(services.publishedFtp, engine);
        engine->performAndWait([&] {
            EXPECT_EQ(engine->serverAddress, std::string(c.server).substr(std::string(c.server).find("127")));
            EXPECT_TRUE(engine->mainConnection);
            EXPECT_EQ(engine->warnIfNoSSL, std::string(c.secure) == "1");
            EXPECT_EQ(engine->skipSSL, std::string(c.secure) == "0");
        });
        reveal->frontViewController();
        driver->back();
        pumpMain();
    }
    EXPECT_EQ(ftpBrowsers.size(), 3u);
}

TEST_F(ConnectV3Test, SavePasswordsOffEmptiesTheRecentListAndAPickedBookmarkDoesNotConnect) {
    makeScreen();
    connect->serverName()->setText("one.example");
    connect->loginPass()->setText("pw");
    connect->addRecentConnection();
    ASSERT_EQ(connect->recent().size(), 1u);

    settings().setObject("0", kSavePasswordsKey);
    connect->viewWillAppear(false);
    EXPECT_TRUE(connect->recent().empty());
    Keychained::waitForPendingWrites();
    EXPECT_EQ(commandOutput("echo '" + Keychained::keychainedObjectForKey(kRecentKeychainKey).value_or("") +
                            "' | python3 -c 'import plistlib,base64,sys;print(plistlib.loads(base64.b64decode(sys.stdin.read())))'"),
              "[]\n");
    connect->addRecentConnection();
    EXPECT_TRUE(connect->recent().empty());

    Bookmarker::sharedBookmarks().rootBookmarks()->push_back(
        BookmarkNode::bookmark("B", "127.0.0.1:1", "u", myEncryptString1("secret"), "", "ftp"));
    auto manager = std::make_shared<BookmarkManagerV4>(Bookmarker::sharedBookmarks().rootBookmarks(), "", connect.get());
    manager->view();
    manager->didSelectRowAtIndexPath(manager->bookmarkTable().get(), {0, 0});
    EXPECT_EQ(settings().stringForKey(kUserPassKey), "");
    connect->viewWillAppear(false);
    pumpMain();
    EXPECT_EQ(connect->serverName()->text(), "127.0.0.1:1");
    EXPECT_EQ(connect->loginPass()->text(), "");
    EXPECT_TRUE(ftpBrowsers.empty());
    EXPECT_EQ(settings().stringForKey(kOpenBookmarkNowKey), "0");
}

TEST_F(ConnectV3Test, RecentRowShowsTheNamedBookmarkAndSwipeDeletesIt) {
    makeScreen();
    auto folder = BookmarkNode::folder("F");
    folder->folderList()->push_back(BookmarkNode::bookmark("Named", "r.example", "u", "", "", "ftp"));
    *Bookmarker::sharedBookmarks().rootBookmarks() = {folder, BookmarkNode::bookmark("", "r.example", "u", "", "", "ftp")};
    connect->serverName()->setText("r.example");
    connect->loginUser()->setText("u");
    connect->addRecentConnection();
    std::string screen = driver->render();
    EXPECT_NE(screen.find("-- Recent Connections --"), std::string::npos) << screen;
    EXPECT_NE(screen.find("4.1. ftp | Named | u >"), std::string::npos) << screen;
    ASSERT_TRUE(driver->deleteRow("row 4.1")) << driver->lastError();
    EXPECT_TRUE(connect->recent().empty());
}

TEST_F(ConnectV3Test, ALongPressOnARecentRowFillsTheFormWithoutConnecting) {
    makeScreen();
    for (const char* server : {"old.example", "127.0.0.1:1"}) {
        connect->serverName()->setText(server);
        connect->loginUser()->setText(std::string("user-") + server);
        connect->loginPass()->setText("pw");
        connect->protocolType()->setSelectedSegmentIndex(server[0] == 'o' ? 2 : 1);
        connect->addRecentConnection();
    }
    connect->serverName()->setText("");
    connect->loginUser()->setText("");
    connect->loginPass()->setText("");
    connect->protocolType()->setSelectedSegmentIndex(0);
    // Rows of the other sections fill nothing.
    ASSERT_TRUE(driver->tap("longpress row 1.1")) << driver->lastError();
    EXPECT_EQ(connect->serverName()->text(), "");
    ASSERT_TRUE(driver->tap("longpress row 4.2")) << driver->lastError();
    EXPECT_EQ(connect->serverName()->text(), "old.example");
    EXPECT_EQ(connect->loginUser()->text(), "user-old.example");
    EXPECT_EQ(connect->loginPass()->text(), "pw");
    EXPECT_EQ(connect->protocolType()->selectedSegmentIndex(), 2);
    ASSERT_TRUE(driver->tap("longpress ftps | 127.0.0.1:1 | user-127.0.0.1:1")) << driver->lastError();
    pumpMain();
    EXPECT_EQ(connect->serverName()->text(), "127.0.0.1:1");
    EXPECT_EQ(connect->protocolType()->selectedSegmentIndex(), 1);
    EXPECT_TRUE(ftpBrowsers.empty());
    EXPECT_TRUE(sftpBrowsers.empty());
}

TEST_F(ConnectV3Test, AddBookmarkStoresTheFormAndTheSavedFields) {
    settings().setObject("0", kSavePasswordsKey);
    makeScreen();
    connect->clickAddBookmark();
    EXPECT_EQ(frontAlertTitle(), "No Server Entered");
    platform::UIAlertView::dismissAllForTesting();
    connect->serverName()->setText("sftp.example:22");
    connect->loginUser()->setText("me");
    connect->loginPass()->setText("pw");
    connect->protocolType()->tapSegment(2);
    connect->doAddBookmark("");
    auto node = Bookmarker::sharedBookmarks().bookmarkWithServer("sftp.example:22", "me");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name(), "sftp.example:22");
    EXPECT_EQ(node->protocol(), "sftp");
    EXPECT_EQ(myDecryptString1(node->password()), "pw");
    EXPECT_EQ(myDecryptString1(settings().stringForKey(kUserPassKey)), "pw");  // whatever SavePasswords says
}

// The start-up restore

TEST_F(ConnectV3Test, ImageCrashReportIsShownOnceWithTheSizeInMegabytes) {
    settings().setObject("1", kImgEditEditingNowKey);
    settings().setObject("10485760", kImgEditEditingSizeKey);
    makeScreen();
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Crashed Editing Image");
    EXPECT_NE(alert->message().find("the image was 10.0 MB!"), std::string::npos) << alert->message();
    EXPECT_EQ(settings().stringForKey(kImgEditEditingNowKey), "0");
    platform::UIAlertView::dismissAllForTesting();
    ConnectV3::resetRestoreForTesting();
    connect->restoreEditState();
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
}

TEST_F(ConnectV3Test, CrashReportIsInFrontOfTheContinueQuestion) {
    namespace fs = std::filesystem;
    fs::path viewed = platform::Sandbox::tmp() / "viewed.pdf";
    writeFile(viewed, "pdf");
    settings().setObject(viewed.string(), kWasViewingFile);
    settings().setObject("1", kImgEditEditingNowKey);
    makeScreen();
    auto front = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->title(), "Crashed Editing Image");
    front->pressButton("OK");
    front = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->title(), "Continue Viewing File?");
}

TEST_F(ConnectV3Test, TabletReopensTheSlotsInUseAndPutsTheSavedFieldsBack) {
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    iPAD = true;
    settings().setObject("3", kTabIndexMaxKey);
    for (int slot : {0, 2}) {
        std::string n = std::to_string(slot);
        settings().setObject("1", n + "-IndexIsUsed");
        settings().setObject("srv" + n + ".example", n + "-EditingServerAddress");
        settings().setObject("file" + n + ".txt", n + "-EditingFileName");
        settings().setObject("/tmp/copy" + n, n + "-EditingFTPFile");
        settings().setObject("/www", n + "-EditingInFolder");
    }
    settings().setObject("0", "1-IndexIsUsed");
    settings().setObject("mine.example", kServerNameKey);
    makeScreen();
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "2 File(s) were being edited when Tidewater was closed.");
    alert->pressButton("Edit File(s)");
    EXPECT_EQ(services.count("showFtpFileTab"), 2);
    EXPECT_EQ(services.calls().back(), "fixTabIndexes");
    EXPECT_EQ(viewers.count("edit /tmp/copy"), 2);
    EXPECT_EQ(settings().stringForKey(kServerNameKey), "mine.example");
    iPAD = false;
}

TEST_F(ConnectV3Test, TabletRestoreWithoutARecordedProtocolUploadsTheWayTheSavedFieldsConnect) {
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    iPAD = true;
    // Slot 0 recorded FTPS; slot 1 none, for the server the saved fields hold as SFTP; slot 2
    // none, for another server whose address names port 990 while the saved fields say SFTP.
    struct Slot {
        const char* server;
        const char* protocol;
        const char* port;
    };
    const Slot slots[] = {{"a.example", "ftps", "2121"}, {"mine.example", "", ""}, {"b.example:990", "", ""}};
    settings().setObject("3", kTabIndexMaxKey);
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i);
        settings().setObject("1", n + "-IndexIsUsed");
        settings().setObject(slots[i].server, n + "-EditingServerAddress");
        settings().setObject("f" + n + ".txt", n + "-EditingFileName");
        settings().setObject("/tmp/copy" + n, n + "-EditingFTPFile");
        settings().setObject(slots[i].protocol, n + "-EditingProtocol");
        settings().setObject(slots[i].port, n + "-EditingPort");
    }
    settings().setObject("mine.example", kServerNameKey);
    settings().setObject("2", kProtocolTypeKey);
    makeScreen();
    ASSERT_TRUE(platform::UIAlertView::frontAlert());
    platform::UIAlertView::frontAlert()->pressButton("Edit File(s)");
    std::vector<std::string> uploads;
    for (const auto& call : viewers.calls())
        if (call.rfind("upload ", 0) == 0) uploads.push_back(call);
    EXPECT_EQ(uploads, (std::vector<std::string>{"upload ftps 2121", "upload sftp ", "upload ftps "}));
    iPAD = false;
}

TEST_F(ConnectV3Test, PhoneCancelOnViewingDeletesOnlyTheTemporaryCopy) {
    namespace fs = std::filesystem;
    fs::path inside = platform::Sandbox::tmp() / "viewed.pdf";
    writeFile(inside, "pdf");
    settings().setObject(inside.string(), kWasViewingFile);
    makeScreen();
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "\"viewed.pdf\" was being viewed when Tidewater was closed.");
    alert->pressButton("Cancel");
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_EQ(settings().stringForKey(kWasViewingFile), "");

    // A record naming a file outside the temporary folder never deletes it.
    fs::path outside = platform::Sandbox::savedFiles() / "keep.txt";
    writeFile(outside, "mine");
    settings().setObject(outside.string(), kWasViewingFile);
    settings().setObject(outside.string(), "0-EditingFTPFile");
    connect->clearFileEditSettings();
    EXPECT_TRUE(fs::exists(outside));
}

// A phone record whose copy is gone is forgotten whole: a later file at that path must not make
// a later listing open a nameless editor.
TEST_F(ConnectV3Test, PhoneRecordWithoutItsCopyIsForgottenWhole) {
    const std::string gone = (platform::Sandbox::savedFiles() / "page.html").string();
    settings().setObject(gone, "0-EditingFTPFile");
    settings().setObject("page.html", "0-EditingFileName");
    settings().setObject("127.0.0.1", "0-EditingServerAddress");
    makeScreen();
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
    for (const char* key : {"0-EditingFTPFile", "0-EditingFileName", "0-EditingServerAddress"})
        EXPECT_EQ(settings().stringForKey(key), "") << key;
}

TEST_F(ConnectV3Test, PhoneContinueEditingAsksForAMissingProtocolAndConnectsWithTheRecord) {
    namespace fs = std::filesystem;
    fs::path copy = platform::Sandbox::tmp() / "index.html";
    writeFile(copy, "<html>");
    settings().setObject(copy.string(), "0-EditingFTPFile");
    settings().setObject("index.html", "0-EditingFileName");
    settings().setObject("127.0.0.1", "0-EditingServerAddress");
    settings().setObject("1", "0-EditingPort");
    settings().setObject("ed", "0-EditingUserName");
    settings().setObject(myEncryptString1("pw"), "0-EditingUserPass");
    settings().setObject("/site/www", "0-EditingInFolder");
    makeScreen();
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "\"index.html\" was being edited when Tidewater was closed.");
    alert->pressButton("Edit File");
    alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "FTP", "FTPS", "SFTP"}));
    EXPECT_FALSE(connect->theConnection());  // nothing connects before the answer
    alert->pressButton("SFTP");
    pumpMain();
    ASSERT_EQ(sftpBrowsers.size(), 1u);
    EXPECT_EQ(sftpBrowsers[0]->start.folder, "/site/www");
    EXPECT_EQ(settings().stringForKey(kServerNameKey), "127.0.0.1:1");
    EXPECT_EQ(settings().stringForKey(kUserNameKey), "ed");
    EXPECT_TRUE(fs::exists(copy));
}

}  // namespace
}  // namespace tw::test
