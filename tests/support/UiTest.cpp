/*
 * Resets the device, application and popover state around each user-interface test, and gives it a
 * window in which show() puts the screen under test.
 */
#include "support/UiTest.h"

#include "platform/Device.h"
#include "platform/ui/UIPopoverController.h"

namespace tw::test {

void UiTest::SetUp() {
    platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
    platform::UIApplication::resetForTesting();
    platform::UIPopoverController::dismissAllForTesting();
    window = std::make_shared<platform::UIWindow>();
}

void UiTest::TearDown() {
    platform::RunLoop::main().runPending();
    platform::UIApplication::resetForTesting();
    platform::UIPopoverController::dismissAllForTesting();
    platform::Clock::useReal();
    window.reset();
}

void UiTest::show(platform::UIViewControllerPtr root) {
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    // Cleared last, so the journal leaves out callbacks made while the screen was being shown.
    journal.clear();
}

}  // namespace tw::test
