#include <gtest/gtest.h>

#include "_SharedCode/Globals.h"
#include "platform/Sandbox.h"
#include "protocols/sharing/WebServerFiles.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using platform::Sandbox;

class WebServerFilesTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        registerWebServerFilesInstaller();
    }
    void TearDown() override {
        setWebServerFilesInstaller(nullptr);
        SandboxTest::TearDown();
    }
    fs::path templates() const { return Sandbox::documents() / "WebServer"; }
};

TEST_F(WebServerFilesTest, FirstStartInstallsEverythingFromTheBundle) {
    CopyWebServerFiles();
    const std::pair<const char*, const char*> sameAs[] = {
        {"header.html", "header.html"},       {"footer.html", "footer.html"},       {"styles.css", "styles.css"},
        {"header-pc.html", "header-pc.html"}, {"footer-pc.html", "footer-pc.html"}, {"styles-pc.css", "styles-pc.css"},
        {"scripts.js", "scripts-js.txt"},     {"multifile.js", "multifile-js.txt"}, {"404.html", "404.html"},
        {"favicon.ico", "favicon.ico"},       {"dir.png", "3-folder.png"},          {"3-folder.png", "3-folder.png"},
        {"document_zip.png", "3-doc-zip.png"}, {"windows_app.png", "3-doc-binary.png"}, {"iso_doc.png", "iso_doc.png"},
        {"blank.png", "blank.png"},           {"left-arrow24.png", "left-arrow24.png"}, {"disk48.png", "disk48.png"},
        {"upload.png", "upload.png"},
    };
    for (const auto& [installed, source] : sameAs) {
        SCOPED_TRACE(installed);
        ASSERT_TRUE(fs::exists(templates() / installed));
        EXPECT_EQ(test::readFile(templates() / installed), test::readFile(Sandbox::resources() / source));
    }
    for (const char* icon : {"3-doc-image.png", "image_doc.png", "3-doc-audio.png", "sound_doc.png", "3-doc-video.png",
                             "video_doc.png", "3-doc-txt.png", "text_doc.png", "3-doc-blank.png", "plain_doc.png",
                             "3-doc-doc.png", "document.png", "3-doc-xls.png", "document_xls.png", "3-doc-ppt.png",
                             "document_ppt.png"})
        EXPECT_EQ(test::readFile(templates() / icon).substr(1, 3), "PNG") << icon;
    EXPECT_TRUE(fs::exists(Sandbox::savedFiles() / "About-Saved-Files.rtf"));
    EXPECT_TRUE(fs::exists(Sandbox::documents() / "About-Shared-with-iTunes.webarchive"));
    // The templates carry the placeholders the folder page fills in.
    std::string header = test::readFile(templates() / "header-pc.html");
    for (const char* placeholder : {"**TITLE**", "**IPHONENAME**", "**PATH**", "**UP**"})
        EXPECT_NE(header.find(placeholder), std::string::npos) << placeholder;
}

TEST_F(WebServerFilesTest, LaterStartsOnlyFillGaps) {
    CopyWebServerFiles();
    test::writeFile(templates() / "header.html", "edited header");
    fs::remove(templates() / "footer.html");
    fs::remove(templates() / "dir.png");
    fs::remove(Sandbox::savedFiles() / "About-Saved-Files.rtf");  // the user deleted it: it stays deleted
    CopyWebServerFiles();
    EXPECT_EQ(test::readFile(templates() / "header.html"), "edited header");
    EXPECT_EQ(test::readFile(templates() / "footer.html"), test::readFile(Sandbox::resources() / "footer.html"));
    EXPECT_TRUE(fs::exists(templates() / "dir.png"));
    EXPECT_FALSE(fs::exists(Sandbox::savedFiles() / "About-Saved-Files.rtf"));
    for (const auto& entry : fs::directory_iterator(templates()))
        EXPECT_EQ(entry.path().string().find(".installing"), std::string::npos);

    // An old help file is replaced by the About file.
    test::writeFile(Sandbox::savedFiles() / "Help.webarchive", "old help");
    CopyWebServerFiles();
    EXPECT_FALSE(fs::exists(Sandbox::savedFiles() / "Help.webarchive"));
    EXPECT_TRUE(fs::exists(Sandbox::savedFiles() / "About-Saved-Files.rtf"));
}

TEST_F(WebServerFilesTest, TemplateVersionUpgradeThroughInitGlobals) {
    globalUserDefaults = &platform::UserDefaults::standard();
    test::writeFile(templates() / "header.html", "from an old version");
    InitGlobals();
    EXPECT_EQ(test::readFile(templates() / "header.html"), test::readFile(Sandbox::resources() / "header.html"));
    test::writeFile(templates() / "header.html", "edited");
    InitGlobals();
    EXPECT_EQ(test::readFile(templates() / "header.html"), "edited");
}

}  // namespace
}  // namespace tw
