/*
 * Gives the photo tests a library made of real folders, a window with the browser in a navigation
 * stack, and a driver that taps and types in it. A test first fills the library with put(), then
 * calls showAlbums(), which creates the stack and the driver, and then openAlbum(). The helpers
 * without a screen argument work on whatever is on top of the stack or on the driver, so they need
 * showAlbums() to have run. The delivery folder, mail switch, alerts and temporary path are global
 * state that SetUp sets and TearDown resets.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/TextPromptViewer.h"
#include "localfiles/PhotoGalleryView.h"
#include "localfiles/SavedFilesFixture.h"
#include "platform/PhotoLibrary.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/ui/Driver.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIDocumentInteractionController.h"

namespace tw::test {

// The photo library on a scratch home: albums are folders of home/PhotoLibrary; the browser is
// shown in a Files stack of its own.
class PhotoGalleryTest : public SavedFilesTest {
protected:
    void SetUp() override {
        SavedFilesTest::SetUp();
        platform::PhotoLibrary::setRoot(std::nullopt);
        platform::PhotoLibrary::setAccessDenied(false);
        platform::MFMailComposeViewController::setCanSendMailForTesting(true);
        platform::UIDocumentInteractionController::setDeliveryFolder(home() / "delivered");
        platform::UIAlertView::dismissAllForTesting();
        savedTempPath_ = globalTempPath;
        globalTempPath = platform::Sandbox::tmp().string();
        tempFilesToCleanup.clear();
        // Created even when a test puts nothing in it: a library folder that does not exist makes
        // the browser show an error page instead of a list.
        std::filesystem::create_directories(library());
        std::filesystem::create_directories(files());
    }
    void TearDown() override {
        // The driver was built on the window's raw pointer, so it goes first, then the stack with
        // its screens, and only then the base class's own state.
        driver.reset();
        stack.reset();
        platform::PhotoLibrary::setAccessDenied(false);
        // An empty value takes back the answer forced in SetUp.
        platform::MFMailComposeViewController::setCanSendMailForTesting(std::nullopt);
        platform::UIDocumentInteractionController::resetForTesting();
        platform::UIAlertView::dismissAllForTesting();
        globalTempPath = savedTempPath_;
        tempFilesToCleanup.clear();
        SavedFilesTest::TearDown();
    }
    std::filesystem::path library() const { return home() / "PhotoLibrary"; }

    static std::string jpeg(int w, int h, uint32_t argb = 0xFF3366CCu) {
        // The width is widened before multiplying, so the pixel count is not computed in int. The
        // result is dereferenced at once, so the sizes must be ones the encoder accepts.
        return *platform::ImageCodec::encodeJPEG(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb), 0.9);
    }
    static std::string png(int w, int h, uint32_t argb = 0xFF00AA00u) {
        return *platform::ImageCodec::encodePNG(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb));
    }
    // A file in an album; its name decides the asset (stem) and the form (extension).
    std::filesystem::path put(const std::string& album, const std::string& file, const std::string& bytes) {
        std::filesystem::create_directories(library() / album);
        writeFile(library() / album / file, bytes);
        return library() / album / file;
    }

    // Shows the album list and waits for its reading.
    std::shared_ptr<PhotoGalleryView> showAlbums() {
        // The driver is bound to the window only after the stack is its root. The short advance
        // lets the reading start, and the wait then runs until the list is loaded.
        auto albums = std::make_shared<PhotoGalleryView>();
        stack = std::make_shared<platform::UINavigationController>(albums);
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
        driver = std::make_unique<platform::Driver>(window.get());
        advance(0.02);
        EXPECT_TRUE(waitUntil([&] { return albums->loaded(); }));
        return albums;
    }
    // Opens an album of the list on top and waits for its reading.
    PhotoGalleryView* openAlbum(const std::string& name) {
        auto* list = gallery();
        EXPECT_TRUE(list->tableView()->tapRow({0, rowIn(*list, name)}));
        auto* album = gallery();
        // The same screen still on top means that the tap opened nothing; the null result lets the
        // caller stop with ASSERT_TRUE.
        if (album == list) return nullptr;
        advance(0.02);
        EXPECT_TRUE(waitUntil([&] { return album->loaded(); }));
        return album;
    }
    // A borrowed pointer that the stack keeps alive: it is invalid once the screen is popped, and
    // null when the top screen is of another class.
    PhotoGalleryView* gallery() const { return dynamic_cast<PhotoGalleryView*>(stack->topViewController()); }

    static std::vector<std::string> names(const PhotoGalleryView& screen) {
        std::vector<std::string> out;
        for (const auto& item : screen.folderItems()) out.push_back(item->name().value_or(""));
        return out;
    }
    // Compares whole names, case included, and takes the first match. A missing name records a
    // failure and gives -1, which callers pass on as a row without a further check.
    static int rowIn(const PhotoGalleryView& screen, const std::string& name) {
        const auto all = names(screen);
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == name) return static_cast<int>(i);
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    // Opens the row's menu and picks an entry.
    bool rowMenu(const std::string& name, const std::string& entry) {
        // The driver counts rows from 1 and the table from 0, hence the added one.
        if (!driver->tap("row " + std::to_string(rowIn(*gallery(), name) + 1) + " button")) {
            ADD_FAILURE() << driver->lastError() << "\n" << driver->render();
            return false;
        }
        return menuEntry(entry);
    }
    // The shown menu's entry, not a toolbar button of the same label behind it.
    bool menuEntry(const std::string& label) {
        // Stays false when no target matches, so a caller's ASSERT_TRUE catches a missing entry.
        bool tapped = false;
        for (const auto& target : driver->targets())
            if (target.label == label && target.path.empty()) tapped = target.act();
        advance(1);
        return tapped;
    }
    // Waits for the browser's export to end (its normal toolbar is back).
    bool exportEnded(PhotoGalleryView& screen) {
        return waitUntil([&] { return !working(screen); });
    }
    // The browser shows a progress bar in its toolbar while it is busy, and that bar is the only
    // sign looked for. Items without a custom view simply fail the cast.
    static bool working(const PhotoGalleryView& screen) {
        for (const auto& item : screen.toolbarItems())
            if (std::dynamic_pointer_cast<platform::UIProgressView>(item->customView())) return true;
        return false;
    }
    // The alert shown last is taken as the front one; an empty text means that there is none.
    std::string frontAlert() {
        auto alerts = platform::UIAlertView::shownAlerts();
        return alerts.empty() ? "" : alerts.back()->title();
    }

    std::unique_ptr<platform::Driver> driver;

private:
    std::string savedTempPath_;
};

}  // namespace tw::test
