/*
 * Checks that InitGlobals fills the global font and icon variables from the resources folder and
 * leaves an icon null when its picture is absent. The one test calls it twice, first on the normal
 * resources and then with TIDEWATER_RESOURCES naming a scratch folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "_SharedCode/Globals.h"
#include "platform/graphics/UIImage.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

class GlobalIconsTest : public test::SandboxTest {
protected:
    void TearDown() override {
        unsetenv("TIDEWATER_RESOURCES");
        SandboxTest::TearDown();
    }
};

TEST_F(GlobalIconsTest, IconsComeFromTheBundleAndMissingOnesStayAbsent) {
    InitGlobals();
    ASSERT_TRUE(myTextInputFont);
    EXPECT_EQ(myTextInputFont->pointSize(), 17);
    for (const char* name : {"imageUpFolder", "imageISO", "imageOther", "imageBlank24", "imageSelectedRow",
                             "imageTextPhp", "imageFolder", "imageFolderCloud", "imageFolderiTunes"})
        EXPECT_TRUE(appIconNamed(name)) << name;
    EXPECT_EQ(appIconNamed("imageFolder"), imageFolder);
    ASSERT_TRUE(imageFolderForMoveFiles);
    EXPECT_NE(imageFolder, imageFolderForMoveFiles);  // the same picture, separate objects
    EXPECT_FALSE(appIconNamed("imageNothing"));

    // A bundle holding only the folder picture: every other icon is absent.
    test::ScratchDir bundle("bundle");
    // The picture is written from the icon the first InitGlobals loaded, so this has to come
    // before the second call.
    test::writeFile(bundle / "3-folder.png", *imageFolder->pngData());
    setenv("TIDEWATER_RESOURCES", bundle.path().c_str(), 1);
    InitGlobals();
    EXPECT_TRUE(imageFolder);
    EXPECT_FALSE(imageZip);
    EXPECT_FALSE(imageSelectedRow);
}

}  // namespace
}  // namespace tw
