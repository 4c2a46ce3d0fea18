/*
 * Checks how the sharing pages and their pictures get from the bundle into Documents: a full
 * install at first, later only what is missing, no writing through links that lead outside, and a
 * refresh of old templates by InitGlobals(). The fixture registers the installer before a test and
 * clears it afterwards. The tests arrange the folders, run the install, and compare the result
 * with the bundle.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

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
        // The installer is program-wide state, so it is cleared before the sandbox goes away and a
        // later test does not find it still registered.
        setWebServerFilesInstaller(nullptr);
        SandboxTest::TearDown();
    }
    fs::path templates() const { return Sandbox::documents() / "WebServer"; }
};

TEST_F(WebServerFilesTest, FirstStartInstallsEverythingFromTheBundle) {
    CopyWebServerFiles();
    // Pairs the installed name with its name in the bundle. Some differ: scripts.js comes from
    // scripts-js.txt, and both dir.png and 3-folder.png come from 3-folder.png.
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
    // For these only the signature is checked: a PNG file begins with one non-text byte and then
    // the letters PNG, which substr(1, 3) picks out. An empty file makes substr() throw, which
    // fails the test as well.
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
    // Three states are set up before the second call: an edited template, which must be kept, two
    // missing templates, which must come back, and a missing About file, which must not.
    test::writeFile(templates() / "header.html", "edited header");
    fs::remove(templates() / "footer.html");
    fs::remove(templates() / "dir.png");
    fs::remove(Sandbox::savedFiles() / "About-Saved-Files.rtf");  // the user deleted it: it stays deleted
    CopyWebServerFiles();
    EXPECT_EQ(test::readFile(templates() / "header.html"), "edited header");
    EXPECT_EQ(test::readFile(templates() / "footer.html"), test::readFile(Sandbox::resources() / "footer.html"));
    EXPECT_TRUE(fs::exists(templates() / "dir.png"));
    EXPECT_FALSE(fs::exists(Sandbox::savedFiles() / "About-Saved-Files.rtf"));
    // Names ending in .installing are temporary; none may be left once the install is done.
    for (const auto& entry : fs::directory_iterator(templates()))
        EXPECT_EQ(entry.path().string().find(".installing"), std::string::npos);

    // An old help file is replaced by the About file.
    test::writeFile(Sandbox::savedFiles() / "Help.webarchive", "old help");
    // The About file was still missing after the second call, so finding it below shows that the
    // old help file is what brings it back.
    CopyWebServerFiles();
    EXPECT_FALSE(fs::exists(Sandbox::savedFiles() / "Help.webarchive"));
    EXPECT_TRUE(fs::exists(Sandbox::savedFiles() / "About-Saved-Files.rtf"));
}

// A folder or a name in Documents that is a link leading outside the application's folders is
// never installed into or through: nothing outside is made or changed, the rest is installed, and
// a folder that cannot be used is logged.
TEST_F(WebServerFilesTest, NothingIsInstalledThroughALinkLeadingOut) {
    const fs::path outside = scratch_.path() / "outside";
    struct Case {
        const char* link;    // below Documents
        const char* target;  // below outside
        std::vector<std::pair<const char*, const char*>> installed;  // below Documents, from the bundle
        const char* logged;  // the failure logged, or "" for none
    };
    // The cases cover a linked folder, a linked template with an existing and with a missing
    // target, a linked temporary name, and a linked Files folder. The missing target matters
    // because opening a dangling link for writing would create missing.css outside.
    const std::vector<Case> cases = {
        {"WebServer", "folder", {}, "Could not install WebServer: "},
        {"WebServer/header.html",
         "file",
         {{"WebServer/footer.html", "footer.html"},
          {"WebServer/dir.png", "3-folder.png"},
          {"Files/About-Saved-Files.rtf", "About-Saved-Files.rtf"}},
         ""},
        {"WebServer/styles.css", "missing.css", {{"WebServer/header.html", "header.html"}}, ""},
        {"WebServer/header.html.installing", "file", {{"WebServer/header.html", "header.html"}}, ""},
        {"Files",
         "folder",
         {{"WebServer/header.html", "header.html"},
          {"About-Shared-with-iTunes.webarchive", "About-Shared-with-iTunes.webarchive"}},
         "Could not install Files: "},
    };
    // Relative paths of all that lies outside. Comparing the whole set finds an added file as well
    // as a lost one.
    auto namesOutside = [&outside] {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(outside)) names.insert(fs::relative(e.path(), outside));
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        reinstall();
        fs::remove_all(outside);
        test::writeFile(outside / "file", "mine");
        test::writeFile(outside / "folder" / "header.html", "mine");
        // Only the parent is made, because create_symlink() fails when something already stands at
        // the link's own name.
        fs::create_directories((Sandbox::documents() / c.link).parent_path());
        fs::create_symlink(outside / c.target, Sandbox::documents() / c.link);

        // Capture starts after the links are in place, so that the messages checked below come
        // from this install.
        test::LogCapture log;
        CopyWebServerFiles();
        EXPECT_EQ(namesOutside(), (std::set<std::string>{"file", "folder", "folder/header.html"}));
        EXPECT_EQ(test::readFile(outside / "file"), "mine");
        EXPECT_EQ(test::readFile(outside / "folder" / "header.html"), "mine");
        // What stands at a name is kept, but for a leftover of the temporary name.
        EXPECT_EQ(fs::is_symlink(Sandbox::documents() / c.link), !std::string_view(c.link).ends_with(".installing"));
        for (const auto& [installed, source] : c.installed) {
            SCOPED_TRACE(installed);
            // symlink_status() looks at the name itself, so a link to a regular file does not pass
            // as an installed file.
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(Sandbox::documents() / installed)));
            EXPECT_EQ(test::readFile(Sandbox::documents() / installed), test::readFile(Sandbox::resources() / source));
        }
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        } else {
            EXPECT_FALSE(log.contains("Could not install"));
        }
    }
}

TEST_F(WebServerFilesTest, TemplateVersionUpgradeThroughInitGlobals) {
    globalUserDefaults = &platform::UserDefaults::standard();
    test::writeFile(templates() / "header.html", "from an old version");
    InitGlobals();
    // InitGlobals() overwrites the existing template, which CopyWebServerFiles() alone would keep.
    // The second call leaves the later edit alone, so the refresh happens once and not at every
    // start.
    EXPECT_EQ(test::readFile(templates() / "header.html"), test::readFile(Sandbox::resources() / "header.html"));
    test::writeFile(templates() / "header.html", "edited");
    InitGlobals();
    EXPECT_EQ(test::readFile(templates() / "header.html"), "edited");
}

}  // namespace
}  // namespace tw
