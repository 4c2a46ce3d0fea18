/*
 * Exercises the connect screen without needing a server that answers: clearing by shake, refusals,
 * what a connect saves, recent connections, bookmarks, the restore after an interrupted edit or
 * view, and the drawing. Tests of stored state write the settings first and then call makeScreen,
 * because the screen reads them while it starts. They then act through the driver or call the
 * screen directly, and judge by the settings, the front alert, the browser lists and the recorded
 * service and viewer calls. Work queued for the main thread has to be run with pumpMain before its
 * effects can be checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Scrambler.h"
#include "platform/Clock.h"
#include "platform/Sandbox.h"
#include "platform/net/Reachability.h"
#include "platform/ui/UIAccelerometer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIToolbar.h"
#include "remote/BookmarkManagerV4.h"
#include "remote/ConnectFixture.h"
#include "remote/ConnectLook.h"

namespace tw::test {
namespace {

class ConnectV3Test : public ConnectFixture {};

TEST_F(ConnectV3Test, ShakeClearsTheFormUnlessAFieldIsEditedAndOnlyOncePerHalfSecond) {
    // Stored before the screen is built, so that the form starts out filled and a clear can be
    // seen.
    settings().setObject("srv.example", kServerNameKey);
    settings().setObject("me", kUserNameKey);
    makeScreen();
    auto& acc = platform::UIAccelerometer::sharedAccelerometer();
    // 0.04 s between samples is 25 samples a second.
    EXPECT_DOUBLE_EQ(acc.updateInterval(), 0.04);

    connect->loginPass()->becomeFirstResponder();
    // The last number is the sample's time in seconds. This shake clears nothing, yet it still
    // starts the half-second pause.
    acc.inject({2.2, 2.0, -1, 100.0});
    EXPECT_EQ(connect->serverName()->text(), "srv.example");  // being edited: nothing cleared
    connect->loginPass()->resignFirstResponder();
    // No field is being edited any more, so the 0.3 s since the first shake is all that protects
    // the form here.
    acc.inject({-2.2, -2.0, -1, 100.3});  // within 0.5 s of the shake taken above: ignored
    EXPECT_EQ(connect->serverName()->text(), "srv.example");
    acc.inject({0, 0, -1, 100.4});  // a gentle sample is no shake
    // 1.0 s after the shake at 100.0 and with no field being edited, so this one clears the form.
    acc.inject({2.2, 2.0, -1, 101.0});
    EXPECT_EQ(connect->serverName()->text(), "");
    EXPECT_EQ(connect->loginUser()->text(), "");
    // The clear also resets the remembered bookmark, to -1 and not to an empty text.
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
        // Written anew for each case, so any save during a refused connect would overwrite it and
        // show below.
        settings().setObject("before", kServerNameKey);
        // Stands in for the machine's network interfaces: one with an address when online, one
        // without an address and with both flags off when not. The real state of the test machine
        // has no influence.
        platform::Reachability::setInterfaceLister([&]() -> std::optional<std::vector<platform::InterfaceAddress>> {
            if (c.online) return std::vector<platform::InterfaceAddress>{{"lo", "127.0.0.1", true, true}};
            return std::vector<platform::InterfaceAddress>{{"eth0", "", false, false}};
        });
        connect->serverName()->setText(c.server);
        connect->clickConnect();
        pumpMain();
        EXPECT_EQ(frontAlertTitle(), c.title);
        EXPECT_EQ(settings().stringForKey(kServerNameKey), "before");
        // The engine is made after the checks have passed, so a refusal leaves none behind.
        EXPECT_EQ(connect->theConnection(), nullptr);
        // Otherwise the next case could read this case's alert as its own.
        platform::UIAlertView::dismissAllForTesting();
    }
    // The lister above refers to the loop's case by reference, so it must not stay installed once
    // the loop is over.
    platform::Reachability::setInterfaceLister({});
}

TEST_F(ConnectV3Test, FTPConnectWritesTheTLSSettingsAndPushesTheBrowser) {
    makeScreen();
    // The first case starts on FTP and its scheme raises it to FTPS; the second starts on FTPS and
    // an ftp scheme does not lower it. The third is plain FTP, so both TLS settings must go back
    // to 0 after two secure logins.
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
        // The engine works apart from the main thread, so its fields are read from within its own
        // queue. The call waits for the block, which keeps the captured references valid.
        engine->performAndWait([&] {
            EXPECT_EQ(engine->serverAddress, std::string(c.server).substr(std::string(c.server).find("127")));
            EXPECT_TRUE(engine->mainConnection);
            // The two flags are opposites: a secure login warns when TLS is missing, a plain one
            // skips TLS altogether.
            EXPECT_EQ(engine->warnIfNoSSL, std::string(c.secure) == "1");
            EXPECT_EQ(engine->skipSSL, std::string(c.secure) == "0");
        });
        reveal->frontViewController();
        driver->back();
        pumpMain();
        // The keys' help page pushed after the login goes back with "Back", not "Disconnect".
        connect->protocolType()->setSelectedSegmentIndex(2);
        // Setting the index from code does not run the action a tap would, so the handler is
        // called by hand to bring up the SFTP rows with the keys' help.
        connect->changeProtocolType();
        ASSERT_TRUE(driver->tap("Keys Help")) << driver->lastError() << driver->render();
        EXPECT_NE(driver->render().find("nav: [< Back] \"SFTP Private Keys\""), std::string::npos) << driver->render();
        driver->back();
        pumpMain();
    }
    // One browser for each of the three connects, although none was answered: the push does not
    // wait for the server.
    EXPECT_EQ(ftpBrowsers.size(), 3u);
}

// FTP chosen with port 990: the engine runs implicit TLS and the tab says so, the connect screen
// does not set it back to "FTP".
TEST_F(ConnectV3Test, FTPOnPort990ReadsFTPSOnTheTab) {
    makeScreen();
    connect->protocolType()->setSelectedSegmentIndex(0);
    connect->serverName()->setText("127.0.0.1:990");
    connect->clickConnect();
    // The title arrives from the engine after clickConnect has returned, so it has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return services.count("setProtocol FTPS") > 0; }, 10));
    // An empty block that waits its turn: engine work queued earlier is done when it returns, and
    // pumpMain then runs what that work sent to the main thread.
    connect->theConnection()->performAndWait([] {});
    pumpMain();
    // Seeing FTPS once is not enough. A later call that set the tab back to FTP would get past the
    // wait above but be caught here.
    std::string last;
    for (const auto& call : services.calls())
        if (call.rfind("setProtocol ", 0) == 0) last = call;
    EXPECT_EQ(last, "setProtocol FTPS");
}

TEST_F(ConnectV3Test, SavePasswordsOffEmptiesTheRecentListAndAPickedBookmarkDoesNotConnect) {
    makeScreen();
    connect->serverName()->setText("one.example");
    connect->loginPass()->setText("pw");
    connect->addRecentConnection();
    ASSERT_EQ(connect->recent().size(), 1u);

    settings().setObject("0", kSavePasswordsKey);
    // The setting takes effect when the screen appears again, so this call is what empties the
    // list.
    connect->viewWillAppear(false);
    EXPECT_TRUE(connect->recent().empty());
    Keychained::waitForPendingWrites();
    // An empty list must really have been stored. Had the key just been removed, Python would get
    // no input to parse and would not print "[]".
    EXPECT_EQ(commandOutput("echo '" + Keychained::keychainedObjectForKey(kRecentKeychainKey).value_or("") +
                            "' | python3 -c 'import plistlib,base64,sys;print(plistlib.loads(base64.b64decode(sys.stdin.read())))'"),
              "[]\n");
    // With saving off, a new connection is not recorded either.
    connect->addRecentConnection();
    EXPECT_TRUE(connect->recent().empty());

    Bookmarker::sharedBookmarks().rootBookmarks()->push_back(
        BookmarkNode::bookmark("B", "127.0.0.1:1", "u", myEncryptString1("secret"), "", "ftp"));
    auto manager = std::make_shared<BookmarkManagerV4>(Bookmarker::sharedBookmarks().rootBookmarks(), "", connect.get());
    // Asking for the view has the table built, which the row pick below needs.
    manager->view();
    manager->didSelectRowAtIndexPath(manager->bookmarkTable().get(), {0, 0});
    // The bookmark holds a password, but with saving off it is not passed on through the settings.
    EXPECT_EQ(settings().stringForKey(kUserPassKey), "");
    // The pick leaves its server in the settings, and the form takes it over when the screen
    // appears.
    connect->viewWillAppear(false);
    pumpMain();
    EXPECT_EQ(connect->serverName()->text(), "127.0.0.1:1");
    EXPECT_EQ(connect->loginPass()->text(), "");
    EXPECT_TRUE(ftpBrowsers.empty());
    // The request to connect at once must be off too, or a later appearance of the screen could
    // still act on it.
    EXPECT_EQ(settings().stringForKey(kOpenBookmarkNowKey), "0");
}

TEST_F(ConnectV3Test, RecentRowShowsTheNamedBookmarkAndSwipeDeletesIt) {
    makeScreen();
    // Two bookmarks fit the same server and user: a named one inside a folder and an unnamed one
    // at the top. The row has to find the named one, so the search must go into folders and not
    // settle for a match without a name.
    auto folder = BookmarkNode::folder("F");
    folder->folderList()->push_back(BookmarkNode::bookmark("Named", "r.example", "u", "", "", "ftp"));
    *Bookmarker::sharedBookmarks().rootBookmarks() = {folder, BookmarkNode::bookmark("", "r.example", "u", "", "", "ftp")};
    connect->serverName()->setText("r.example");
    connect->loginUser()->setText("u");
    connect->addRecentConnection();
    std::string screen = driver->render();
    EXPECT_NE(screen.find("-- Recent Connections --"), std::string::npos) << screen;
    // Row numbers are section then row, both from 1, so 4.1 is the first recent connection.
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
        // old.example is stored as SFTP (2) and the other as FTPS (1). Neither is the FTP set
        // below, so the segment must come from the row.
        connect->protocolType()->setSelectedSegmentIndex(server[0] == 'o' ? 2 : 1);
        connect->addRecentConnection();
    }
    // Emptied so that whatever shows up later can have come from nowhere but the pressed row.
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
    // The row can also be named by its text, which shows protocol, server and user.
    ASSERT_TRUE(driver->tap("longpress ftps | 127.0.0.1:1 | user-127.0.0.1:1")) << driver->lastError();
    pumpMain();
    EXPECT_EQ(connect->serverName()->text(), "127.0.0.1:1");
    EXPECT_EQ(connect->protocolType()->selectedSegmentIndex(), 1);
    // Checked after pumpMain, so a connect that had merely been queued would have been noticed.
    EXPECT_TRUE(ftpBrowsers.empty());
    EXPECT_TRUE(sftpBrowsers.empty());
}

TEST_F(ConnectV3Test, AddBookmarkStoresTheFormAndTheSavedFields) {
    // Saving is off from the start, to show that a bookmark keeps its password all the same.
    settings().setObject("0", kSavePasswordsKey);
    makeScreen();
    // The form is still empty, and the button refuses that before it asks for a name.
    connect->clickAddBookmark();
    EXPECT_EQ(frontAlertTitle(), "No Server Entered");
    platform::UIAlertView::dismissAllForTesting();
    connect->serverName()->setText("sftp.example:22");
    connect->loginUser()->setText("me");
    connect->loginPass()->setText("pw");
    connect->protocolType()->tapSegment(2);
    // With an empty name the server's text becomes the bookmark's name, as checked below.
    connect->doAddBookmark("");
    auto node = Bookmarker::sharedBookmarks().bookmarkWithServer("sftp.example:22", "me");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name(), "sftp.example:22");
    EXPECT_EQ(node->protocol(), "sftp");
    // Stored scrambled, so it is decrypted before the comparison.
    EXPECT_EQ(myDecryptString1(node->password()), "pw");
    EXPECT_EQ(myDecryptString1(settings().stringForKey(kUserPassKey)), "pw");  // whatever SavePasswords says
}

// The start-up restore

TEST_F(ConnectV3Test, ImageCrashReportIsShownOnceWithTheSizeInMegabytes) {
    settings().setObject("1", kImgEditEditingNowKey);
    // 10485760 is 10 x 1024 x 1024, which the alert shows as 10.0 MB.
    settings().setObject("10485760", kImgEditEditingSizeKey);
    makeScreen();
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Crashed Editing Image");
    EXPECT_NE(alert->message().find("the image was 10.0 MB!"), std::string::npos) << alert->message();
    // Showing the report clears the flag, so the next start stays quiet.
    EXPECT_EQ(settings().stringForKey(kImgEditEditingNowKey), "0");
    platform::UIAlertView::dismissAllForTesting();
    // Lets the restore run a second time in this process; without it, the missing alert below
    // could just mean that nothing was looked at.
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
    // Closing the front alert uncovers the next one. Both were raised at start-up, and the crash
    // report has to be the upper of the two.
    front->pressButton("OK");
    front = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->title(), "Continue Viewing File?");
}

TEST_F(ConnectV3Test, TabletReopensTheSlotsInUseAndPutsTheSavedFieldsBack) {
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    // This flag and the current device are global and are set before makeScreen, because the
    // restore at start-up picks the tablet way by them.
    iPAD = true;
    // Three slots are looked at, 0 to 2. Slots 0 and 2 are in use and slot 1 is marked unused
    // further down, so the restore must step over a gap and not stop there.
    settings().setObject("3", kTabIndexMaxKey);
    for (int slot : {0, 2}) {
        std::string n = std::to_string(slot);
        settings().setObject("1", n + "-IndexIsUsed");
        settings().setObject("srv" + n + ".example", n + "-EditingServerAddress");
        settings().setObject("file" + n + ".txt", n + "-EditingFileName");
        const std::filesystem::path copy = platform::Sandbox::tmp() / ("copy" + n);
        writeFile(copy, "text");
        settings().setObject(copy.string(), n + "-EditingFTPFile");
        settings().setObject("/www", n + "-EditingInFolder");
    }
    settings().setObject("0", "1-IndexIsUsed");
    // Differs from the servers of both slots, srv0.example and srv2.example, so a slot's address
    // left behind in the saved fields would show at the end.
    settings().setObject("mine.example", kServerNameKey);
    makeScreen();
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "2 File(s) were being edited when Tidewater was closed.");
    alert->pressButton("Edit File(s)");
    EXPECT_EQ(services.count("showFtpFileTab"), 2);
    // The tab indexes are put right last, once both tabs exist.
    EXPECT_EQ(services.calls().back(), "fixTabIndexes");
    // The text counted is the common beginning of both paths, so copy0 and copy2 together give 2.
    EXPECT_EQ(viewers.count("edit " + (platform::Sandbox::tmp() / "copy").string()), 2);
    EXPECT_EQ(settings().stringForKey(kServerNameKey), "mine.example");
    // The flag is global and would otherwise turn later tests into tablet tests.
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
        const std::filesystem::path copy = platform::Sandbox::tmp() / ("copy" + n);
        writeFile(copy, "text");
        settings().setObject(copy.string(), n + "-EditingFTPFile");
        settings().setObject(slots[i].protocol, n + "-EditingProtocol");
        settings().setObject(slots[i].port, n + "-EditingPort");
    }
    // Together with the index 2 below, the saved fields say SFTP for mine.example, which is slot
    // 1's server and not slot 2's.
    settings().setObject("mine.example", kServerNameKey);
    settings().setObject("2", kProtocolTypeKey);
    makeScreen();
    ASSERT_TRUE(platform::UIAlertView::frontAlert());
    platform::UIAlertView::frontAlert()->pressButton("Edit File(s)");
    std::vector<std::string> uploads;
    // Other viewer calls are left out, but the order of the uploads is kept because it shows which
    // slot got what.
    for (const auto& call : viewers.calls())
        if (call.rfind("upload ", 0) == 0) uploads.push_back(call);
    // Slot 0 keeps its own word and port. Slot 1 takes SFTP from the saved fields. Slot 2 gets
    // FTPS from port 990 in its address, although the saved index says SFTP. The port stays empty
    // where the slot recorded none.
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
    // The copy lies in the temporary folder, so Cancel deletes the file as well as the record.
    alert->pressButton("Cancel");
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_EQ(settings().stringForKey(kWasViewingFile), "");

    // A record naming a file outside the temporary folder never deletes it.
    fs::path outside = platform::Sandbox::savedFiles() / "keep.txt";
    writeFile(outside, "mine");
    settings().setObject(outside.string(), kWasViewingFile);
    // The file is named both as viewed and as edited, so clearing either record must leave it
    // alone.
    settings().setObject(outside.string(), "0-EditingFTPFile");
    connect->clearFileEditSettings();
    EXPECT_TRUE(fs::exists(outside));
}

// A phone record whose copy is gone is forgotten whole: a later file at that path must not make
// a later listing open a nameless editor.
TEST_F(ConnectV3Test, PhoneRecordWithoutItsCopyIsForgottenWhole) {
    // The path is never created on disk, which is what makes this record stale.
    const std::string gone = (platform::Sandbox::savedFiles() / "page.html").string();
    settings().setObject(gone, "0-EditingFTPFile");
    settings().setObject("page.html", "0-EditingFileName");
    settings().setObject("127.0.0.1", "0-EditingServerAddress");
    makeScreen();
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
    // The name and the server must go along with the path. Clearing the path alone would leave
    // half a record for a later listing to pick up.
    for (const char* key : {"0-EditingFTPFile", "0-EditingFileName", "0-EditingServerAddress"})
        EXPECT_EQ(settings().stringForKey(key), "") << key;
}

TEST_F(ConnectV3Test, PhoneContinueEditingAsksForAMissingProtocolAndConnectsWithTheRecord) {
    namespace fs = std::filesystem;
    // The copy has to exist, since a record without one is forgotten and no question would be
    // asked.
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
    // The second alert replaces the first and offers the three protocols; the answer decides which
    // kind of browser is pushed.
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "FTP", "FTPS", "SFTP"}));
    EXPECT_FALSE(connect->theConnection());  // nothing connects before the answer
    alert->pressButton("SFTP");
    pumpMain();
    ASSERT_EQ(sftpBrowsers.size(), 1u);
    // The browser opens in the recorded folder, where the edited file belongs, and not in the
    // login's home.
    EXPECT_EQ(sftpBrowsers[0]->start.folder, "/site/www");
    EXPECT_EQ(settings().stringForKey(kServerNameKey), "127.0.0.1:1");
    EXPECT_EQ(settings().stringForKey(kUserNameKey), "ed");
    // The copy holds the edit that is being continued, so connecting must not remove it.
    EXPECT_TRUE(fs::exists(copy));
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// A colour of a drawn picture at a point, as 0xRRGGBB (opaque pixels only).
uint32_t rgbAt(const platform::UIImage& image, double x, double y) {
    // Points are turned into pixels by the picture's scale: at scale 2 the point (10, 20) is pixel
    // (20, 40). The mask then drops the alpha byte.
    const double scale = image.scale();
    return image.pixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale)) & 0xffffff;
}

// Compares red, green and blue separately and allows a difference of 2 in each, for rounding while
// drawing: 0xaaaaaa matches 0xa8acaa but not 0xa7aaaa. The casts to int come before the
// subtraction, because an unsigned difference below zero would wrap to a huge number.
bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 2) return false;
    return true;
}

// The badge of each protocol: its tile's colour left of the text, white text in the middle of a
// named protocol's tile, nothing above the tile.
TEST(ProtocolBadge, EachProtocolHasItsTileAndText) {
    struct Case {
        const char* protocol;
        uint32_t tile;
        bool text;
    };
    // Protocol names are matched by case: "FTP" is treated like the unknown "gopher" and the empty
    // name. Those still get a picture, but it reads as 0x000000 and has no text.
    const Case cases[] = {
        {"ftp", 0xaaaaaa, true}, {"ftps", 0x0000a8, true}, {"sftp", 0x008000, true},
        {"", 0x000000, false},   {"FTP", 0x000000, false}, {"gopher", 0x000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        auto badge = protocolBadge(c.protocol);
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->size(), (platform::Size{44, 40}));
        EXPECT_TRUE(near(rgbAt(*badge, 10, 20), c.tile)) << std::hex << rgbAt(*badge, 10, 20);
        // Compares the whole pixel with 0, alpha included, which rgbAt could not do.
        EXPECT_EQ(badge->pixelAt(0, 0), 0u);  // transparent around the tile
        bool white = false;
        // Letter strokes are thin, so the area of the text is searched in half-point steps, 48 by
        // 24 samples, and a single white one is enough.
        for (double x = 14; x < 38; x += 0.5)
            for (double y = 14; y < 26; y += 0.5) white = white || near(rgbAt(*badge, x, y), 0xffffff);
        EXPECT_EQ(white, c.text);
    }
}

// The connect screen's look: the product's name and "PRO" beside a Done-style Connect on the bar,
// section titles drawn in the screen's colours, the glossy Connect button with a white title,
// and the recent rows' badges with a separator under every row but the last.
TEST_F(ConnectV3Test, TheBarTitlesConnectButtonAndRecentRowsAreDrawnInTheScreensLook) {
    makeScreen();
    // Added as FTP, FTPS, SFTP. The last one leaves the form on SFTP, which the section title
    // checked below depends on.
    for (int protocol : {0, 1, 2}) {
        connect->serverName()->setText("s" + std::to_string(protocol) + ".example");
        connect->protocolType()->setSelectedSegmentIndex(protocol);
        connect->addRecentConnection();
    }
    const auto& right = connect->navigationItem().rightBarButtonItems();
    ASSERT_EQ(right.size(), 1u);
    // The bar has a single item on the right, and its custom view is a toolbar that holds the
    // name, PRO and Connect. A view of another type makes the cast null and stops the test.
    auto* group = dynamic_cast<platform::UIToolbar*>(right[0]->customView().get());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->frame().size, (platform::Size{272, 44}));
    ASSERT_EQ(group->items().size(), 4u);
    auto* name = dynamic_cast<platform::UILabel*>(group->items()[0]->customView().get());
    auto* pro = dynamic_cast<platform::UILabel*>(group->items()[2]->customView().get());
    ASSERT_TRUE(name && pro);
    EXPECT_EQ(name->text(), "Tidewater");
    EXPECT_EQ(name->textAlignment(), platform::NSTextAlignment::Right);
    EXPECT_EQ(pro->text(), "PRO");
    EXPECT_EQ(group->items()[3]->label(), "Connect");
    EXPECT_EQ(group->items()[3]->style(), platform::UIBarButtonItemStyle::Done);
    const std::string screen = driver->render();
    EXPECT_NE(screen.find("[Info] \"(untitled)\" [Tidewater] [PRO] [Connect]"), std::string::npos) << screen;
    // Styled titles read as the plain ones did.
    EXPECT_NE(screen.find("-- Connect To SFTP Server --\n"), std::string::npos) << screen;
    // The footer and the next section's title are searched as one text, so nothing may be printed
    // between them.
    EXPECT_NE(screen.find("(Leave login blank for anonymous public servers.)\n  -- Connection Protocol --"),
              std::string::npos)
        << screen;
    auto* table = connect->table().get();
    EXPECT_EQ(connect->heightForHeaderInSection(table, ConnectV3::kServerSection), 32);
    EXPECT_EQ(connect->heightForHeaderInSection(table, ConnectV3::kRecentSection), 40);
    ASSERT_TRUE(connect->viewForFooterInSection(table, ConnectV3::kLoginSection));

    auto* button = connect->connectButton().get();
    ASSERT_TRUE(button->backgroundImageForState(platform::UIControlStateNormal));
    EXPECT_EQ(button->backgroundImageForState(platform::UIControlStateNormal)->size(), (platform::Size{180, 54}));
    // Shifting a pixel right by 24 leaves its alpha. The point (90, 45), halfway across and low in
    // the 180 by 54 picture, must be opaque, while the corner must be fully transparent.
    const auto& back = *button->backgroundImageForState(platform::UIControlStateNormal);
    EXPECT_EQ(back.pixelAt(static_cast<int>(90 * back.scale()), static_cast<int>(45 * back.scale())) >> 24, 0xffu);
    EXPECT_EQ(back.pixelAt(0, 0) >> 24, 0u);  // round corners
    EXPECT_EQ(button->titleColorForState(platform::UIControlStateNormal)->red(), 1.0);

    const uint32_t tiles[] = {0x008000, 0x0000a8, 0xaaaaaa};  // newest first: SFTP, FTPS, FTP
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        auto cell = connect->cellForRowAtIndexPath(table, {ConnectV3::kRecentSection, row});
        ASSERT_TRUE(cell->imageView().image());
        EXPECT_TRUE(near(rgbAt(*cell->imageView().image(), 10, 20), tiles[row]));
        int separators = 0;
        // A separator is recognised by its size of 300 by 2, which tells it apart from other
        // pictures in the cell.
        for (auto& v : cell->contentView().subviews())
            if (auto* picture = dynamic_cast<platform::UIImageView*>(v.get()); picture && picture->image() &&
                                                                              picture->image()->size() == platform::Size{300, 2}) {
                ++separators;
                EXPECT_EQ(picture->center().x, 150);
                // A centre at 43.5 with a height of 2 makes the line run from 42.5 to 44.5.
                EXPECT_EQ(picture->center().y, 43.5);
            }
        // Rows 0 and 1 have one separator each; row 2 is the last and has none.
        EXPECT_EQ(separators, row < 2 ? 1 : 0);
    }
}

}  // namespace
}  // namespace tw::test
