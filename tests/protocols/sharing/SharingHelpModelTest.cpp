/*
 * Checks the texts of the sharing help model and how its address line follows the listener: empty
 * with no listener, the address of the "en" interface with the port when there is one, and
 * "unknown" otherwise. A services double hands the model its listener, and the cases swap the
 * listener's interface list, so the machine's own addresses do not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

    // The address is the device's Wi-Fi ("en") interface's, looked up in a fixed list.
    TCPServer listener;
    ASSERT_TRUE(listener.start(platform::RunLoop::main()));
    services.listener = &listener;
    // Read after start(), so that the expected text holds the port really in use.
    const std::string port = std::to_string(listener.port());
    struct Case {
        const char* trace;
        std::optional<TCPServer::InterfaceList> interfaces;
        std::string text;
    };
    const Case cases[] = {
        {"Wi-Fi among others", TCPServer::InterfaceList{{"lo", "127.0.0.1"}, {"en0", "192.168.1.20"}, {"pdp_ip0", "10.1.2.3"}},
         "192.168.1.20 : " + port},
        {"no Wi-Fi", TCPServer::InterfaceList{{"lo", "127.0.0.1"}, {"pdp_ip0", "10.1.2.3"}}, "unknown"},
        {"lookup failed", std::nullopt, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        // The lambda refers to this round's case, so the source is set anew before each urlText()
        // call.
        listener.setInterfaceSource([&] { return c.interfaces; });
        EXPECT_EQ(model.urlText(), c.text);
    }
    listener.stop();
}

}  // namespace
}  // namespace tw
