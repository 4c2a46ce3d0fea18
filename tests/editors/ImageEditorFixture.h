/*
 * Puts an image editor on a simulated phone or tablet inside a sandbox, and runs ImageMagick to
 * make input pictures and compare results. A test makes a picture, opens it, then works the screen
 * through console commands or calls the editor directly. Steps run on a worker, so a test waits
 * with finishStep before it looks at the outcome. The iPAD flag and the current device are shared
 * by the whole process: each opener sets both, and teardown returns them to the phone.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/EditFileView.h"
#include "editors/ImageEditorView.h"
#include "platform/Device.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIWindow.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw::test {

// ImageMagick itself, not a wrapper on the PATH.
inline const char* kConvert = "/usr/bin/convert";
inline const char* kCompare = "/usr/bin/compare";
inline const char* kComposite = "/usr/bin/composite";
inline const char* kIdentify = "/usr/bin/identify";

// Runs a shell command; its output (both streams) and whether it exited 0.
struct CommandResult {
    std::string output;
    // Stays false when the shell could not be started at all, with empty output.
    bool ok = false;
};
inline CommandResult shell(const std::string& command) {
    CommandResult r;
    // The redirection is appended to the text, so in a pipeline or list it applies to the last
    // command only.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Reads to the end of the output before pclose, so a command with much to say cannot block on
    // a full pipe.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    r.ok = ::pclose(p) == 0;
    return r;
}

// The path must hold no single quote, which would end the quoting early.
inline std::string shellQuoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Pixels that differ beyond 1 % between two pictures, as ImageMagick counts them.
inline std::string differingPixels(const std::filesystem::path& a, const std::filesystem::path& b) {
    // compare prints the count on its error stream, which shell() merges into the output, and
    // null: discards the difference image. The exit status is not consulted because compare also
    // exits nonzero when pictures merely differ. If it cannot run, the output is an error text, so
    // a check against "0" still fails.
    auto r = shell(std::string(kCompare) + " -metric AE -fuzz 1% " + shellQuoted(a) + " " + shellQuoted(b) + " null:");
    return r.output;
}

// Pictures a person may want to look at after a run, kept under the build folder.
inline std::filesystem::path keptPictures() {
    const std::filesystem::path dir = std::filesystem::path(TW_BINARY_DIR) / "image-editor-pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

// The editor on screen as its openers show it: pushed on a phone's stack above the screen that
// opened it, or alone in a tablet's file tab.
class ImageEditorFixture : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        InitGlobals();
        platform::UIApplication::resetForTesting();
        platform::UIPopoverController::dismissAllForTesting();
        window = std::make_shared<platform::UIWindow>();
    }
    void TearDown() override {
        // Work already queued runs while the window and controllers still exist; the second
        // runPending takes what their release queued, before the sandbox is torn down.
        platform::RunLoop::main().runPending();
        platform::UIAlertView::dismissAllForTesting();
        platform::UIPopoverController::dismissAllForTesting();
        platform::UIApplication::resetForTesting();
        nav.reset();
        window.reset();
        platform::RunLoop::main().runPending();
        iPAD = false;
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
        SandboxTest::TearDown();
    }
    std::filesystem::path savedFile(const std::string& name) const { return platform::Sandbox::savedFiles() / name; }
    // A picture made by ImageMagick in Saved Files.
    std::filesystem::path makePicture(const std::string& name, const std::string& how) {
        const auto path = savedFile(name);
        std::filesystem::create_directories(path.parent_path());
        // The arguments go to the shell as they are, so a caller quotes its own colours and draw
        // commands. ImageMagick picks the format from the extension of the name.
        auto r = shell(std::string(kConvert) + " " + how + " " + shellQuoted(path));
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The path is returned even after a failure.
        EXPECT_TRUE(r.ok) << how << "\n" << r.output;
        return path;
    }
    std::shared_ptr<ImageEditorView> openOnPhone(const std::filesystem::path& file) {
        iPAD = false;
        // The device is set before the window and editor are made, so both are built for a phone.
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
        window = std::make_shared<platform::UIWindow>();
        auto editor = make(file);
        // Null when the file was refused; the new window is then left without a root controller.
        if (!editor) return nullptr;
        opener = std::make_shared<platform::UIViewController>();
        opener->setTitle("Opener");
        nav = std::make_shared<platform::UINavigationController>(opener);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Set before the push, so the editor knows its opener by the time it is shown. Tests check
        // that closing returns to this same controller.
        editor->vcParent = opener;
        nav->pushViewController(editor, false);
        driver.settle();
        return editor;
    }
    std::shared_ptr<ImageEditorView> openOnTablet(const std::filesystem::path& file, bool landscape) {
        iPAD = true;
        platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
        window = std::make_shared<platform::UIWindow>();
        auto editor = make(file);
        if (!editor) return nullptr;
        // The editor is the root itself, with no navigation controller, so closing cannot pop it;
        // it shows up as a call recorded in app instead.
        window->setRootViewController(editor);
        window->makeKeyAndVisible();
        driver.settle();
        // Rotates only once the editor is on screen, through the same console command a test could
        // give.
        if (landscape) run("rotate landscape");
        return editor;
    }
    std::shared_ptr<ImageEditorView> make(const std::filesystem::path& file) {
        // Null both when no editor was made and when the view made is of another type. Tests call
        // this directly to check a refusal without showing a window.
        auto editor = std::dynamic_pointer_cast<ImageEditorView>(services.makeImageEditorView(file.string(), "1765800000"));
        return editor;
    }
    // Waits for the step on its worker to hand its picture over and finish.
    bool finishStep(const std::shared_ptr<ImageEditorView>& editor) {
        return waitUntil([&] { return !editor->isWorking(); });
    }
    std::string frontAlertTitle() const {
        auto a = platform::UIAlertView::frontAlert();
        // No alert reads as an empty title, so comparing with "" checks that nothing was told.
        return a ? a->title() : std::string();
    }
    static std::string setting(const char* key) { return platform::UserDefaults::standard().stringForKey(key); }
    static void set(const char* key, const std::string& value) { platform::UserDefaults::standard().setObject(value, key); }
    std::string run(const std::string& command) { return console.run(command); }

    EditorFileViewerServices services;
    RecordingAppServices app;
    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<platform::UIViewController> opener;
    std::shared_ptr<platform::UINavigationController> nav;
    platform::Driver driver{nullptr};
    // Declared after driver, which it is constructed from: members are built in order of
    // declaration and destroyed in reverse.
    platform::CommandInterpreter console{driver};
};

}  // namespace tw::test
