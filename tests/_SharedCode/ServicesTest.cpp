/*
 * Checks that the service accessors can be used with no implementation registered, and that calls
 * reach a recording implementation while it lives.
 */
#include <gtest/gtest.h>

#include "support/RecordingServices.h"

namespace tw {
namespace {

TEST(ServicesTest, EmptyDefaultsUntilAnImplementationRegisters) {
    EXPECT_FALSE(appServices().allowLandscapeView());
    appServices().serverIsActive();  // no one registered: nothing happens
    {
        // The inner block bounds the recorder's lifetime; the call made before it must not show up
        // in its list.
        test::RecordingAppServices app;
        appServices().setProtocol("FTPS");
        appServices().serverIsActive();
        EXPECT_EQ(app.calls(), (std::vector<std::string>{"setProtocol FTPS", "serverIsActive"}));
    }
    EXPECT_EQ(fileViewerServices().makeEditFileView("/x"), nullptr);
    bool reported = false;
    localFileServices().getSelectedAsset("assets-library://1", "", "a.jpg",
                                         [&](const std::map<std::string, std::string>& r) { reported = r.count("error") == 1; });
    // The flag is read straight after the call, so the error has to be reported before
    // getSelectedAsset returns.
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace tw
