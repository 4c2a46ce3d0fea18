#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/Globals.h"
#include "platform/Device.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UINavigationController.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {

// A window with a navigation stack over a root screen, a sandbox of the test's own for the
// settings, and a driver to act as a person would.
class FormScreenTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        platform::Sandbox::configure(scratch.path() / "home");
        platform::Sandbox::prepare();
        platform::UserDefaults::reloadStandard();
        globalUserDefaults = &platform::UserDefaults::standard();
    }
    void TearDown() override {
        UiTest::TearDown();
        globalUserDefaults = nullptr;
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
    }
    // Shows the root stack and pushes the screen on it.
    void push(const platform::UIViewControllerPtr& screen) {
        nav = std::make_shared<platform::UINavigationController>(std::make_shared<JournalScreen>("Folder", &journal));
        show(nav);
        nav->pushViewController(screen, false);
        driver.settle();
    }
    bool onTop(const platform::UIViewControllerPtr& screen) const { return nav->topViewController() == screen.get(); }
    std::string frontAlert() const {
        auto a = platform::UIAlertView::frontAlert();
        return a ? a->title() + ": " + a->message() : std::string();
    }
    std::string setting(const std::string& key) const { return globalUserDefaults->stringForKey(key); }

    ScratchDir scratch{"forms"};
    platform::Driver driver;
    std::shared_ptr<platform::UINavigationController> nav;
    std::vector<std::string> told;  // what the screens' creators heard
};

}  // namespace tw::test
