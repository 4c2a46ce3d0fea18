#include <gtest/gtest.h>

#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TextPromptViewer.h"
#include "localfiles/CloudFilesFixture.h"
#include "platform/LinkPublisher.h"
#include "platform/graphics/PictureFaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UITabBarItem.h"
#include "support/PythonHttpServer.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class CloudFilesActionsTest : public CloudFilesTest {
protected:
    void TearDown() override {
        platform::LinkPublisher::configure({});
        CloudFilesTest::TearDown();
    }
    bool prompt(const std::string& text) {
        auto* p = dynamic_cast<TextPromptViewer*>(stack->topViewController());
        if (!p) return false;
        p->filename()->setText("");
        p->filename()->typeText(text);
        p->clickSave();
        pumpMain();
        return true;
    }
    // Publishing into a folder python's web server serves.
    fs::path publishFolder() const { return scratch_.path() / "publish"; }
    void configureLinks(const std::string& address, const std::string& days = "") {
        fs::create_directories(publishFolder());
        fs::permissions(publishFolder(), fs::perms(0755));
        auto& s = platform::UserDefaults::standard();
        s.setObject(publishFolder().string(), kCloudLinkFolderKey);
        s.setObject(address, kCloudLinkAddressKey);
        s.setObject(days, kCloudLinkLifetimeDaysKey);
    }
    bool settleWork() {
        return settle([&] {
            CloudFilesStore::workQueue()->wait();
            return true;
        });
    }
};

TEST_F(CloudFilesActionsTest, DeletingAFileAsksWithItsNameAndItLeavesEveryList) {
    writeFile(store() / "a.txt", "a");
    writeFile(store() / "b.txt", "b");
    // Another device's screen on the same container.
    auto other = std::make_shared<iCloudFolderView>("");
    other->view();
    auto otherRows = [&] {
        std::vector<std::string> names;
        for (const auto& item : other->folderItems()) names.push_back(item->name().value_or(""));
        return names;
    };
    showCloud();
    ASSERT_TRUE(waitForRows({"a.txt", "b.txt"}));
    ASSERT_TRUE(settle([&] { return otherRows() == std::vector<std::string>{"a.txt", "b.txt"}; }));
    ASSERT_TRUE(cloudRowMenu("a.txt", "Delete"));
    EXPECT_EQ(frontAlert(),
              "Confirm File Delete / \"a.txt\" will be deleted from your Cloud Files and ALL devices.  Continue?");
    answer("Cancel");
    EXPECT_TRUE(fs::exists(store() / "a.txt"));
    ASSERT_TRUE(cloudRowMenu("a.txt", "Delete"));
    answer("Delete");
    EXPECT_TRUE(waitForRows({"b.txt"}));
    EXPECT_FALSE(fs::exists(store() / "a.txt"));
    EXPECT_TRUE(settle([&] { return otherRows() == std::vector<std::string>{"b.txt"}; }));
}

// The question names a file; if another device removed it and a new file took its row, the
// answer deletes nothing.
TEST_F(CloudFilesActionsTest, AnAnswerActsOnTheEntryItWasAskedFor) {
    writeFile(store() / "a.txt", "a");
    writeFile(store() / "b.txt", "b");
    showCloud();
    ASSERT_TRUE(waitForRows({"a.txt", "b.txt"}));
    ASSERT_TRUE(cloudRowMenu("a.txt", "Delete"));
    fs::remove(store() / "a.txt");
    writeFile(store() / "0.txt", "new first row");
    ASSERT_TRUE(waitForRows({"0.txt", "b.txt"}));
    answer("Delete");
    settleWork();
    pumpMain();
    EXPECT_TRUE(fs::exists(store() / "0.txt"));
    EXPECT_TRUE(fs::exists(store() / "b.txt"));
}

TEST_F(CloudFilesActionsTest, DeleteAllUnderASearchCountsAndDeletesOnlyTheShownFiles) {
    for (const char* name : {"keep.md", "x1.txt", "x2.txt"}) writeFile(store() / name, "x");
    showCloud();
    ASSERT_TRUE(waitForRows({"keep.md", "x1.txt", "x2.txt"}));
    ASSERT_TRUE(driver->type("Search Folder", ".txt"));
    ASSERT_TRUE(cloudFolderCommand("Delete\nAll Files"));
    EXPECT_EQ(frontAlert(),
              "Confirm Deleting All Files / All 2 files in your Cloud Files will be deleted from ALL devices.  Continue?");
    writeFile(store() / "x3.txt", "arrived after the question");
    ASSERT_TRUE(settle([&] { return screen->folderItemsEverything().size() == 4; }));
    answer("Delete All");
    ASSERT_TRUE(settle([&] { return screen->folderItemsEverything().size() == 2; }));
    EXPECT_TRUE(fs::exists(store() / "keep.md"));
    EXPECT_TRUE(fs::exists(store() / "x3.txt"));  // not among the files counted
}

TEST_F(CloudFilesActionsTest, DeleteSelectedNamesTheCount) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(store() / name, "x");
    showCloud();
    ASSERT_TRUE(waitForRows({"a.txt", "b.txt", "c.txt"}));
    screen->clickMultiSelectOn();
    ASSERT_TRUE(screen->tableView()->tapRow({0, 0}));
    ASSERT_TRUE(screen->tableView()->tapRow({0, 2}));
    screen->clickMultiSelectAction();
    pumpMain();
    EXPECT_NE(driver->render().find("2 Files"), std::string::npos) << driver->render();
    ASSERT_TRUE(driver->tap("Delete"));
    advance(1);
    EXPECT_EQ(frontAlert(), "Confirm Delete / 2 files will be deleted from your Cloud Files and ALL devices.  Continue?");
    answer("Delete");
    EXPECT_TRUE(waitForRows({"b.txt"}));
    EXPECT_TRUE(screen->inMultiSelect());
}

TEST_F(CloudFilesActionsTest, TwoMebibytesAsksAndOneByteMoreSendsTheLinkAtOnce) {
    configureLinks("http://links.example/l");
    sparse(store() / "two.bin", 0x200000);
    sparse(store() / "more.bin", 0x200001);
    showCloud();
    ASSERT_TRUE(waitForRows({"more.bin", "two.bin"}));
    ASSERT_TRUE(cloudRowMenu("two.bin", "Email"));
    EXPECT_EQ(frontAlert(), "Send File or Link? / Cloud Files can either attach the file to the email or send a Link "
                            "for downloading the file instead.");
    answer("Cancel");
    ASSERT_TRUE(cloudRowMenu("more.bin", "Email"));
    EXPECT_EQ(frontAlert(), "");
    ASSERT_TRUE(settle([&] { return presentedComposer() != nullptr; }));
    EXPECT_NE(presentedComposer()->messageBody().find("http://links.example/l/"), std::string::npos);
}

TEST_F(CloudFilesActionsTest, WithoutAPublisherTheLinkFails) {
    writeFile(store() / "a.txt", "a");
    showCloud();
    ASSERT_TRUE(waitForRows({"a.txt"}));
    ASSERT_TRUE(cloudRowMenu("a.txt", "Email"));
    answer("Send Link");
    ASSERT_TRUE(settle([&] { return !frontAlert().empty(); }));
    EXPECT_EQ(frontAlert(), "File Link Error / Unable to create a link for downloading the file.  Make sure you are "
                            "connected to the Internet.");
    EXPECT_FALSE(presentedComposer());
}

TEST_F(CloudFilesActionsTest, FileMailAttachesTheFileAndItsBodyFollowsTheSetting) {
    const std::string name = "<i>a&b.txt";
    writeFile(store() / name, "attached bytes");
    platform::UserDefaults::standard().setObject("https://tidewater.example/", kProductWebPageKey);
    showCloud();
    ASSERT_TRUE(waitForRows({name}));
    for (const char* setting : {"1", "0", ""}) {
        SCOPED_TRACE(setting);
        platform::UserDefaults::standard().setObject(setting, kIncludeEmailLinksKey);
        ASSERT_TRUE(cloudRowMenu(name, "Email"));
        answer("Send File");
        ASSERT_TRUE(settle([&] { return presentedComposer() != nullptr; }));
        auto composer = presentedComposer();
        EXPECT_EQ(composer->messageBody(), std::string(setting) == "1"
                                               ? "<b>&lt;i&gt;a&amp;b.txt</b> sent using <a "
                                                 "href='https://tidewater.example/'>Tidewater PRO</a>"
                                               : "");
        composer->send();
        pumpMain();
        ASSERT_TRUE(composer->sentFile());
        const std::string check = commandOutput(
            "/usr/bin/python3 -c \"import email,sys\nm=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
            "parts=[p for p in m.walk() if p.get_filename()]\nprint(parts[0].get_filename(), "
            "parts[0].get_payload(decode=True).decode())\" '" + composer->sentFile()->string() + "'");
        EXPECT_EQ(check, "<i>a&b.txt attached bytes\n");
        EXPECT_FALSE(presentedComposer());
    }
}

TEST_F(CloudFilesActionsTest, AFileThatCannotBeReadWholeIsNeverMailedEmpty) {
    writeFile(store() / "a.txt", "attached bytes");
    showCloud();
    ASSERT_TRUE(waitForRows({"a.txt"}));
    ASSERT_TRUE(cloudRowMenu("a.txt", "Email"));
    platform::failNextPictureAllocationForTesting(platform::PictureStep::WholeFile);
    answer("Send File");
    ASSERT_TRUE(settle([&] { return !frontAlert().empty(); }));
    EXPECT_EQ(frontAlert(), "Email Failed / These files could not be read and the email was not made:\na.txt");
    EXPECT_FALSE(presentedComposer());
}

TEST_F(CloudFilesActionsTest, LinkMailLinksToTheFileUntilItExpires) {
    PythonHttpServer server(publishFolder().parent_path() / "publish-served");
    fs::create_directories(publishFolder().parent_path() / "publish-served");
    ASSERT_TRUE(server.started());
    fs::remove_all(publishFolder());
    fs::create_directory_symlink(publishFolder().parent_path() / "publish-served", publishFolder());
    configureLinks("http://127.0.0.1:" + std::to_string(server.port()), "1");
    const std::string name = "R&D <plan>.txt";
    writeFile(store() / name, "the plan, in full");
    platform::UserDefaults::standard().setObject("1", kIncludeEmailLinksKey);
    showCloud();
    ASSERT_TRUE(waitForRows({name}));

    std::vector<std::string> links;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(cloudRowMenu(name, "Email"));
        answer("Send Link");
        ASSERT_TRUE(settle([&] { return presentedComposer() != nullptr; }));
        auto composer = presentedComposer();
        const std::string body = composer->messageBody();
        EXPECT_NE(body.find("File to Download: <b>R&amp;D &lt;plan&gt;.txt</b>"), std::string::npos) << body;
        EXPECT_NE(body.find("will expire on "), std::string::npos) << body;
        composer->send();
        pumpMain();
        ASSERT_TRUE(composer->sentFile());
        // The message as a mail reader sees it: the link of the HTML body.
        const std::string link = commandOutput(
            "/usr/bin/python3 -c \"import email,re,sys\nm=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
            "b=[p for p in m.walk() if p.get_content_type()=='text/html'][0].get_payload(decode=True).decode()\n"
            "print(re.search(\\\"href='([^']*)'\\\", b).group(1), end='')\" '" + composer->sentFile()->string() + "'");
        ASSERT_EQ(link.rfind("http://127.0.0.1:", 0), 0u) << link;
        EXPECT_NE(link.find("/R%26D%20%3Cplan%3E.txt"), std::string::npos) << link;
        EXPECT_EQ(commandOutput("curl -s '" + link + "'"), "the plan, in full");
        links.push_back(link);
    }
    EXPECT_NE(links[0], links[1]);
    advance(24 * 3600 + 2);
    for (const auto& link : links)
        EXPECT_TRUE(settle([&] { return commandOutput("curl -s -o /dev/null -w '%{http_code}' '" + link + "'") == "404"; }));
    EXPECT_EQ(readFile(store() / name), "the plan, in full");
}

TEST_F(CloudFilesActionsTest, CopyIntoSavedFilesOnceThenNameErrorWithoutBadge) {
    writeFile(store() / "c.txt", "cloud bytes");
    showCloud();
    ASSERT_TRUE(waitForRows({"c.txt"}));
    // Chosen without moving the manual clock, so the badge's 3 s start when it shows, however
    // soon the copy ends.
    ASSERT_TRUE(driver->tap("row " + std::to_string(cloudRow("c.txt") + 1) + " button")) << driver->lastError();
    ASSERT_TRUE(driver->tap("Copy From\nCloud Files")) << driver->lastError();
    ASSERT_TRUE(waitUntil([&] { return app.savedFilesBadge.has_value(); }, 5));
    EXPECT_EQ(app.savedFilesBadge, "+");
    EXPECT_EQ(readFile(files() / "c.txt"), "cloud bytes");
    advance(2.9);
    EXPECT_EQ(app.savedFilesBadge, "+");
    advance(0.2);
    EXPECT_FALSE(app.savedFilesBadge);

    writeFile(files() / "c.txt", "changed in Saved Files");
    ASSERT_TRUE(cloudRowMenu("c.txt", "Copy From\nCloud Files"));
    ASSERT_TRUE(settle([&] { return !frontAlert().empty(); }, 5));
    EXPECT_EQ(frontAlert(), "File Name Error / A file with that name already exists in the folder.");
    EXPECT_FALSE(app.savedFilesBadge);
    EXPECT_EQ(readFile(files() / "c.txt"), "changed in Saved Files");
    answer("OK");

    // Any other failure tells its own reason: here Saved Files is a link leading out.
    const fs::path outside = scratch_.path() / "outside";
    fs::create_directories(outside);
    fs::rename(files(), scratch_.path() / "files-aside");
    fs::create_directory_symlink(outside, files());
    ASSERT_TRUE(cloudRowMenu("c.txt", "Copy From\nCloud Files"));
    ASSERT_TRUE(settle([&] { return !frontAlert().empty(); }, 5));
    EXPECT_EQ(frontAlert().rfind("Link Leads Outside / ", 0), 0u) << frontAlert();
    EXPECT_FALSE(fs::exists(outside / "c.txt"));
}

TEST_F(CloudFilesActionsTest, CreatedFilesAreOneNameAndArchivesAreEmptyZips) {
    writeFile(files() / "Keep.txt", "Saved Files must survive");
    showCloud();
    ASSERT_TRUE(settle([&] { return screen->rebuildCount() >= 1; }));
    const struct {
        const char* typed;
        const char* alert;  // "" none
    } cases[] = {
        {"a.ZIP", ""},
        {"notes", ""},
        {"../x", "File Name Error / A name cannot be empty, \".\" or \"..\", or contain \"/\"."},
        {"../Documents/Files", "File Name Error / A name cannot be empty, \".\" or \"..\", or contain \"/\"."},
        {"notes", "File Name Error / A file with that name already exists in the folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        platform::UIAlertView::dismissAllForTesting();
        ASSERT_TRUE(cloudFolderCommand("Create\nFile"));
        ASSERT_TRUE(prompt(c.typed));
        EXPECT_EQ(frontAlert(), c.alert);
        if (std::string(c.alert).empty()) { ASSERT_TRUE(settle([&] { return fs::exists(store() / c.typed); })); }
        stack->popToRootViewControllerAnimated(false);
        pumpMain();
    }
    EXPECT_TRUE(waitForRows({"a.ZIP", "notes"}));
    EXPECT_EQ(fs::file_size(store() / "a.ZIP"), 22u);
    EXPECT_EQ(commandOutput("/usr/bin/python3 -c \"import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))\" '" +
                            (store() / "a.ZIP").string() + "'"),
              "0\n");
    EXPECT_EQ(fs::file_size(store() / "notes"), 0u);
    EXPECT_EQ(readFile(files() / "Keep.txt"), "Saved Files must survive");
    EXPECT_FALSE(fs::exists(container() / "x"));
}

TEST_F(CloudFilesActionsTest, ImportedPicturesAndVideosGetTheirTypeAndName) {
    platform::UIImagePickerController::setSourcesAvailable(false, true);
    writeFile(scratch_.path() / "picked.mov", "movie bytes");
    showCloud();
    ASSERT_TRUE(settle([&] { return screen->rebuildCount() >= 1; }));
    const struct {
        const char* typed;
        bool png;
        const char* stored;
        const char* magic;  // the file's first bytes, hex
    } pictures[] = {
        {"photo", false, "photo.jpg", "ffd8"},
        {"photo.JPEG", false, "photo.JPEG", "ffd8"},
        {"shot.jpg", true, "shot.jpg.png", "8950"},
    };
    for (const auto& c : pictures) {
        SCOPED_TRACE(c.typed);
        platform::UIImagePickerMedia media;
        media.mediaType = platform::kUTTypeImage;
        media.originalImage = platform::UIImage::make(8, 8, std::vector<uint32_t>(64, 0xff0000ffu));
        screen->imagePickerDidFinishPickingMedia(nullptr, media);
        screen->doNamePicture(c.typed, c.png);
        ASSERT_TRUE(settle([&] { return fs::exists(store() / c.stored); }));
        EXPECT_EQ(commandOutput("head -c 2 '" + (store() / c.stored).string() + "' | xxd -p"), std::string(c.magic) + "\n");
    }
    for (const auto& [typed, stored] : {std::pair{"clip", "clip.mov"}, std::pair{"clip2.MOV", "clip2.MOV"}}) {
        SCOPED_TRACE(typed);
        platform::UIImagePickerMedia media;
        media.mediaType = platform::kUTTypeMovie;
        media.mediaURL = "file://" + (scratch_.path() / "picked.mov").string();
        screen->imagePickerDidFinishPickingMedia(nullptr, media);
        screen->doNameVideo(typed);
        ASSERT_TRUE(settle([&] { return fs::exists(store() / stored); }));
        EXPECT_EQ(readFile(store() / stored), "movie bytes");
    }
    EXPECT_TRUE(fs::exists(scratch_.path() / "picked.mov"));
    // A video gone from its place before it was copied in says so.
    platform::UIImagePickerMedia gone;
    gone.mediaType = platform::kUTTypeMovie;
    gone.mediaURL = "file://" + (scratch_.path() / "gone.mov").string();
    screen->imagePickerDidFinishPickingMedia(nullptr, gone);
    screen->doNameVideo("lost");
    EXPECT_EQ(frontAlert(), "Video File Name / The video could not be written.");
    EXPECT_FALSE(fs::exists(store() / "lost.mov"));
}

TEST_F(CloudFilesActionsTest, UploadNeedsAnFTPConnectionWithItsBrowserOnTop) {
    writeFile(store() / "a.txt", "a");
    showCloud();
    ASSERT_TRUE(waitForRows({"a.txt"}));
    ASSERT_TRUE(tapCloud("a.txt"));
    screen->clickUpload();
    EXPECT_EQ(frontAlert(), "Not Connected / Connect to an FTP Server and browse to the folder where you want the file "
                            "to be uploaded.\n\nThen touch Upload again.");
}

}  // namespace
}  // namespace tw::test
