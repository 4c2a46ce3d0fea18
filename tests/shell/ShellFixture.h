#pragma once

#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/ShellScreen.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPopoverController.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "shell/LaunchSettings.h"
#include "shell/TidewaterAppDelegate.h"
#include "support/TestSupport.h"

namespace tw::test {

// A text editor as far as the shell sees one: journals what the shell tells it and records its
// edit state the way the editor does.
class FakeEditor : public platform::UIViewController, public TextEditorTab {
public:
    explicit FakeEditor(std::string name) : name_(std::move(name)) { setTitle(name_); }
    void setTabIndex(int index) override { tabIndex = index; }
    void saveEditState() override {
        ++saves;
        platform::UserDefaults::standard().setObject("1", indexIsUsedKey(tabIndex));
    }
    void applicationTerminating() override { ++terminations; }
    std::string textFileName() const override { return name_; }
    std::string editingSavedFilePath() const override { return savedPath; }
    void resized(platform::Rect frame) override { frames.push_back(frame); }
    void newOrientation(int orientation) override { orientations.push_back(orientation); }
    bool shouldAutorotateToInterfaceOrientation(int) override { return appServices().allowLandscapeView(); }
    void didRotateFromInterfaceOrientation(int from) override { appServices().didRotateFromInterfaceOrientation(from); }

    std::string savedPath;  // the Saved File it edits, when it edits one
    int tabIndex = -1;
    int saves = 0;
    int terminations = 0;
    std::vector<platform::Rect> frames;
    std::vector<int> orientations;

private:
    std::string name_;
};

// A screen of a given kind (the remote browser, a Saved Files folder...).
class KindScreen : public platform::UIViewController, public ShellScreen {
public:
    KindScreen(std::string title, Kind kind) : kind_(kind) { setTitle(std::move(title)); }
    Kind shellScreenKind() const override { return kind_; }

private:
    Kind kind_;
};

// A launched application on a phone or a tablet, in a sandbox of its own, on the manual clock.
class ShellTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        resetUi();
        // The connect screen's first-start question would cover what these tests look at; the
        // connect screen's own tests ask it.
        platform::UserDefaults::standard().setObject("1", kTutorialPromptKey);
    }
    void TearDown() override {
        delegate.reset();
        SFTPWrapper::endOperations();  // a connection the screens let go may still be listing
        resetUi();
        SandboxTest::TearDown();
    }
    void resetUi() {
        platform::UIApplication::resetForTesting();
        platform::UIPopoverController::dismissAllForTesting();
    }
    void launch(bool tablet = false, const std::string& systemVersion = "6.1") {
        platform::DeviceInfo device = tablet ? platform::DeviceInfo::tabletDevice() : platform::DeviceInfo::phoneDevice();
        device.systemVersion = systemVersion;
        platform::Device::setCurrent(device);
        resetHardwareCaches();
        platform::Clock::useManual();
        delegate.reset();
        resetUi();
        delegate = std::make_unique<TidewaterAppDelegate>();
        delegate->setSharingPorts(sharingPorts);
        platform::UIApplication::sharedApplication().setDelegate(delegate.get());
        platform::UIApplication::sharedApplication().launch();
        pumpMain();
    }
    void advance(double seconds) {
        platform::Clock::advance(seconds);
        pumpMain();
    }
    std::string setting(const std::string& key) { return platform::UserDefaults::standard().stringForKey(key); }

    std::unique_ptr<TidewaterAppDelegate> delegate;
    SharingPorts sharingPorts{0, 0};  // any free ports: nothing may assume 8080 or 2121 are free
};

}  // namespace tw::test
