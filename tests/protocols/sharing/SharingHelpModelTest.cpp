#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "protocols/sharing/SharingHelpModel.h"
#include "protocols/TCPServer.h"
#include "support/RecordingServices.h"

namespace tw {
namespace {

struct ListenerServices : test::RecordingAppServices {
    TCPServer* listener = nullptr;
    TCPServer* webServerListener() override { return listener; }
};

TEST(SharingHelpModel, TextsAndTheListenerAddress) {
    ListenerServices services;
    SharingHelpModel model;
    EXPECT_EQ(model.title(), "Sharing \"My Files\"");
    EXPECT_EQ(model.itunesLabelText(),
              "To access files within iTunes:\n\xE2\x9E\x8A Select your device on the left.\n\xE2\x9E\x8B Pick the Apps tab "
              "on the right.\n\xE2\x9E\x8C File Sharing is at the bottom.");
    EXPECT_EQ(model.urlText(), "");  // web sharing off

    TCPServer listener;
    ASSERT_TRUE(listener.start(platform::RunLoop::main()));
    services.listener = &listener;
    std::string address = model.urlText();
    const std::string suffix = " : " + std::to_string(listener.port());
    EXPECT_TRUE(address == "unknown" ||
                (address.size() > suffix.size() && address.compare(address.size() - suffix.size(), suffix.size(), suffix) == 0))
        << address;
    listener.stop();
}

}  // namespace
}  // namespace tw
