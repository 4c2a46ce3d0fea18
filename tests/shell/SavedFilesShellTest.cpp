#include <gtest/gtest.h>

#include "localfiles/LocalFolderViewController.h"
#include "platform/Sandbox.h"
#include "shell/ShellFixture.h"
#include "support/RecordingServices.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class SavedFilesShellTest : public ShellTest {};

TEST_F(SavedFilesShellTest, TheSavedFilesTabIsTheFolderScreenAndAnswersForTheTopFolder) {
    launch(false);
    advance(1);
    auto* files = delegate->navigationControllerFiles();
    auto* root = dynamic_cast<LocalFolderViewController*>(files->topViewController());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->shellScreenKind(), ShellScreen::Kind::SavedFiles);
    delegate->tabBarController()->setSelectedIndex(1);
    pumpMain();
    EXPECT_EQ(root->title(), "Saved Files");
    EXPECT_EQ(localFileServices().currentFolderOfTopSavedFiles().value_or(""), platform::Sandbox::savedFiles().string());
    writeFile(platform::Sandbox::savedFiles() / "arrived.txt", "a");
    localFileServices().loadFolderDataOfTopSavedFiles();
    ASSERT_FALSE(root->folderItems().empty());
    EXPECT_EQ(root->folderItems().back()->name().value_or(""), "arrived.txt");
}

TEST_F(SavedFilesShellTest, EditingNotesOfAnotherFolderOpensASecondEditor) {
    launch(true);
    advance(1);
    RecordingFileViewerServices viewers;
    const fs::path files = platform::Sandbox::savedFiles();
    writeFile(files / "a" / "notes.txt", "a");
    writeFile(files / "b" / "notes.txt", "b");
    auto editorOfA = std::make_shared<FakeEditor>("notes.txt");
    editorOfA->savedPath = (files / "a" / "notes.txt").string();
    delegate->showSavedFileTab(editorOfA.get(), "notes.txt");
    const std::size_t tabs = delegate->splitRightControllers().size();
    delegate->tabBarController()->setSelectedIndex(1);

    for (const char* folder : {"b", "a"}) {
        SCOPED_TRACE(folder);
        auto screen = std::make_shared<LocalFolderViewController>(std::string("Files/") + folder);
        delegate->navigationControllerFiles()->pushViewController(screen, false);
        pumpMain();
        ASSERT_TRUE(screen->tableView()->tapRow({0, 0}));
        ASSERT_EQ(screen->chosenName().value_or(""), "notes.txt");
        screen->clickEdit();
    }
    // b's file got its own editor, newest first; a's already had one, whose tab came forward.
    EXPECT_EQ(viewers.count("edit "), 1);
    EXPECT_EQ(viewers.count("edit " + (files / "b" / "notes.txt").string()), 1);
    EXPECT_EQ(delegate->splitRightControllers().size(), tabs + 1);
    EXPECT_EQ(delegate->getCurTabViewControllerRight(), editorOfA.get());
}

}  // namespace
}  // namespace tw::test
