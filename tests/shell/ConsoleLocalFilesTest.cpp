#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "platform/PhotoLibrary.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/ui/Driver.h"
#include "shell/Console.h"
#include "shell/ShellFixture.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The name the album Trip lists a picture under.
std::string listedPicture(const std::string& stem) {
    std::string bare;
    for (char ch : platform::PhotoLibrary::assetIdentifier("Trip", stem))
        if (ch != '-') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return "img_" + bare.substr(0, 4) + "-" + bare.substr(5, 4) + ".jpg";
}

std::string consoleRun(const std::string& arguments) {
    const ScratchDir errors("console-stderr");
    return appOutput(std::string(TW_APP_BINARY) + " " + arguments, errors.path());
}

// The tab line the window showed right after the command that begins with `command`.
std::string tabsAfter(const std::string& out, const std::string& command) {
    const auto at = out.find("> " + command);
    if (at == std::string::npos) return "(no " + command + ")";
    const auto tabs = out.find("\ntabs: ", at);
    const auto next = out.find("\n> ", at + 1);
    if (tabs == std::string::npos || (next != std::string::npos && tabs > next)) return "(no tab line)";
    return out.substr(tabs + 1, out.find('\n', tabs + 1) - tabs - 1);
}

// The "+" of a copy into Saved Files shows where a person looks for it: on the tab line, after
// a Cloud file's copy and after a photo's, on a phone and on a tablet; it is gone 3 s later.
TEST(ConsoleLocalFiles, CopiesIntoSavedFilesBadgeTheTabOnPhoneAndTablet) {
    std::vector<uint32_t> pixels(32 * 24, 0xFF3366CCu);
    const std::string picture = *platform::ImageCodec::encodeJPEG(32, 24, pixels, 0.9);
    for (const char* device : {"phone", "tablet"}) {
        SCOPED_TRACE(device);
        const bool tablet = std::string(device) == "tablet";
        ScratchDir dir(std::string("console-copies-") + device);
        const fs::path home = dir / "home", cloud = dir / "cloud", library = dir / "library";
        writeFile(cloud / "Documents" / "copy-me.txt", "copied from the cloud\n");
        writeFile(library / "Trip" / "a.jpg", picture);
        const std::string photo = listedPicture("a");
        const fs::path script = dir / "local-copies.script";
        writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/local-copies.script.in"), {{"PHOTO", photo}}));
        const std::string out = consoleRun("--device " + std::string(device) + " --home '" + home.string() +
                                           "' --cloud '" + cloud.string() + "' --photos '" + library.string() +
                                           "' --script '" + script.string() + "'");
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        // Both waits are for the badge: the first after the Cloud copy, the second after the photo's,
        // and between them ("show") it is gone.
        const std::string badged = "wait *Saved Files* (+)";
        const auto first = out.find("> " + badged), second = out.rfind("> " + badged);
        ASSERT_NE(first, second) << out;
        EXPECT_NE(tabsAfter(out, badged).find("*Saved Files* (+)"), std::string::npos) << out;
        EXPECT_NE(tabsAfter(out.substr(second), badged).find("*Saved Files* (+)"), std::string::npos) << out;
        EXPECT_EQ(tabsAfter(out, "show"), tablet ? "tabs: FTP | *Saved Files* | Transfers | Settings"
                                                 : "tabs: FTP | *Saved Files* | Web View | Transfers | Settings");
        EXPECT_EQ(readFile(home / "Documents" / "Files" / "copy-me.txt"), "copied from the cloud\n");
        EXPECT_EQ(readFile(cloud / "Documents" / "copy-me.txt"), "copied from the cloud\n");
        EXPECT_EQ(readFile(home / "Documents" / "Files" / photo), picture);
    }
}

// The shell shows the badge on the item its tab bar draws, not on the stack inside the
// slide-out container.
class SavedFilesBadgeTest : public ShellTest {};

TEST_F(SavedFilesBadgeTest, TheBadgeIsOnTheSavedFilesTabItemOfEitherDevice) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        launch(tablet);
        advance(1);
        platform::Driver driver(delegate->window());
        EXPECT_EQ(driver.render().find("Saved Files (+)"), std::string::npos);
        appServices().badgeSavedFiles("+");
        EXPECT_NE(driver.render().find("Saved Files (+)"), std::string::npos) << driver.render();
        appServices().badgeSavedFiles(std::nullopt);
        EXPECT_EQ(driver.render().find("Saved Files (+)"), std::string::npos);
    }
}

// With the newer edition installed the root offers the transition archive; the archive Open In
// hands to it, opened in a second home, unpacks there into the same Saved Files.
TEST(ConsoleLocalFiles, TransitionArchiveIsMadeAtTheConsoleAndUnpackedInASecondHome) {
    ScratchDir dir("console-transition");
    const fs::path home = dir / "home", second = dir / "second";
    const fs::path files = home / "Documents" / "Files";
    writeFile(files / "notes.txt", "notes\n");
    writeFile(files / "Docs" / "in.txt", "inside\n");
    writeFile(files / "Docs" / "deeper" / "b.bin", std::string(70000, '\x7f'));
    const std::string e2e = std::string(TW_TESTS_DIR) + "/e2e/";

    const std::string out = consoleRun("--home '" + home.string() + "' --installed tidewater7 --script '" + e2e +
                                       "transition-archive.script'");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    // Every real entry ticked, the pseudo-folders not (each row's date is the run's own).
    const auto all = out.find("> tap All\n");
    ASSERT_NE(all, std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out.substr(all),
                                  std::regex("table: \\(editing\\)\n  1\\. Docs \\| [^\n]+ \\*\n"
                                             "  2\\. Shared with iTunes \\| in iTunes: Device→ Apps Tab→ File Sharing\n"
                                             "  3\\. About-Saved-Files\\.rtf \\| [^\n]+ \\*\n"
                                             "  4\\. notes\\.txt \\| 6 B \\| [^\n]+ \\*\n")))
        << out;
    const fs::path copy = Console::openInFolderFor(home) / "1" / "TransitionSavedFiles.zip";
    EXPECT_NE(out.find("opened in tidewater7: " + copy.string() + "\n"), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(copy)) << out;
    EXPECT_EQ(commandOutput("unzip -tq '" + copy.string() + "'").find("No errors detected"), 0u);
    EXPECT_EQ(commandOutput("zipinfo -1 '" + copy.string() + "' | sort"),
              "About-Saved-Files.rtf\nDocs/deeper/b.bin\nDocs/in.txt\nnotes.txt\n");

    const std::string unpacked = consoleRun("--home '" + second.string() + "' --open '" + copy.string() +
                                            "' --script '" + e2e + "transition-unpack.script'");
    EXPECT_EQ(unpacked.find("error:"), std::string::npos) << unpacked;
    EXPECT_NE(unpacked.find("  1. Docs | "), std::string::npos) << unpacked;
    const fs::path got = second / "Documents" / "Files";
    EXPECT_EQ(readFile(got / "notes.txt"), "notes\n");
    EXPECT_EQ(readFile(got / "Docs" / "in.txt"), "inside\n");
    EXPECT_EQ(readFile(got / "Docs" / "deeper" / "b.bin"), std::string(70000, '\x7f'));
}

// A first run makes the keychain beside the home; its device key, which must survive.
std::string firstRunDeviceKey(const ScratchDir& dir, const fs::path& home) {
    writeFile(dir / "first.script", "advance 1.1\nanswer Skip\n");
    EXPECT_NE(consoleRun("--home '" + home.string() + "' --script '" + (dir / "first.script").string() + "'").find("rc=0"),
              std::string::npos);
    return readFile(Console::keychainFolderFor(home) / "device.key");
}

// The names beside the home, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A hostile TAR, two taps: no link of what UnTar made leads out of Saved Files, so the UnZip
// that follows writes nothing beside the home and leaves the keychain's device key alone.
TEST(ConsoleLocalFiles, TwoTapsOnAHostileTarWriteNothingOutsideSavedFiles) {
    ScratchDir dir("console-escape");
    const fs::path home = dir / "home", files = home / "Documents" / "Files";
    const std::string e2e = std::string(TW_TESTS_DIR) + "/e2e/";
    const fs::path key = Console::keychainFolderFor(home) / "device.key";
    const std::string keyBefore = firstRunDeviceKey(dir, home);
    ASSERT_FALSE(keyBefore.empty());
    fs::create_directories(files);
    ASSERT_TRUE(writeLinkChainTar(files / "x.tar"));
    const std::vector<std::string> besideBefore = namesIn(dir.path());

    const std::string out = consoleRun("--home '" + home.string() + "' --script '" + e2e + "archive-escape.script'");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(readFile(key), keyBefore);
    EXPECT_EQ(namesIn(dir.path()), besideBefore);
    // Unpacked, inside: the archive's files are in a real folder photos beside photos.zip.
    EXPECT_EQ(readFile(files / "x" / "x" / "a" / "photos" / "pwned.txt"), "pwned");
}

// A link UnTar kept as leading inside, re-aimed by four moves up a folder at the folder holding
// the home: entering it is refused and told, nothing beside the home is written, the keychain stays.
TEST(ConsoleLocalFiles, ALinkReAimedByMovesLeadsNowhereOutside) {
    ScratchDir dir("console-reaimed");
    const fs::path home = dir / "home", files = home / "Documents" / "Files";
    const std::string e2e = std::string(TW_TESTS_DIR) + "/e2e/";
    const fs::path key = Console::keychainFolderFor(home) / "device.key";
    const std::string keyBefore = firstRunDeviceKey(dir, home);
    ASSERT_FALSE(keyBefore.empty());
    const fs::path source = dir / "source";
    fs::create_directories(source / "a" / "b" / "c" / "d");
    fs::create_directory_symlink("../../../..", source / "a" / "b" / "c" / "d" / "l");
    writeFile(source / "a" / "b" / "c" / "d" / "readme.txt", "readme\n");
    fs::create_directories(files);
    commandOutput("tar -cf '" + (files / "pack.tar").string() + "' -C '" + source.string() + "' a");
    fs::remove_all(source);
    const std::vector<std::string> besideBefore = namesIn(dir.path());

    const std::string out = consoleRun("--home '" + home.string() + "' --script '" + e2e + "link-reaimed-by-move.script'");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(out.find("Link Leads Outside"), std::string::npos) << out;
    EXPECT_EQ(fs::read_symlink(files / "d" / "l"), "../../../..");
    EXPECT_EQ(readFile(key), keyBefore);
    EXPECT_EQ(namesIn(dir.path()), besideBefore);
    EXPECT_TRUE(fs::exists(files / "d" / "planted.txt")) << out;
}

// A link a stranger's TAR kept (dangling inside the unpacked folder), moved up to the Saved Files
// root where it leads to the keychain's device key: Transfer Saved Files leaves it out and says so,
// and no entry of the archive handed over holds the key.
TEST(ConsoleLocalFiles, TheTransitionArchiveLeavesOutALinkToTheDeviceKey) {
    ScratchDir dir("console-transition-out");
    const fs::path home = dir / "home", files = home / "Documents" / "Files";
    const std::string e2e = std::string(TW_TESTS_DIR) + "/e2e/";
    const std::string key = firstRunDeviceKey(dir, home);
    ASSERT_FALSE(key.empty());
    const fs::path source = dir / "source";
    const std::string toKey = "../../../" + Console::keychainFolderFor(home).filename().string() + "/device.key";
    fs::create_directories(source / "a" / "b" / "c");
    fs::create_symlink(toKey, source / "a" / "b" / "c" / "k");
    writeFile(source / "a" / "notes.txt", "notes\n");
    fs::create_directories(files);
    commandOutput("tar -cf '" + (files / "x.tar").string() + "' -C '" + source.string() + "' a");
    fs::remove_all(source);

    const std::string out = consoleRun("--home '" + home.string() + "' --installed tidewater7 --script '" + e2e +
                                       "transition-link-out.script'");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    ASSERT_EQ(fs::read_symlink(files / "k"), toKey) << out;
    EXPECT_EQ(readFile(files / "k"), key);  // it does lead to the key now
    EXPECT_NE(out.find("\"k\" goes through a link that leads outside"), std::string::npos) << out;
    const fs::path copy = Console::openInFolderFor(home) / "1" / "TransitionSavedFiles.zip";
    ASSERT_TRUE(fs::exists(copy)) << out;
    std::string hex;
    for (unsigned char c : key) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    EXPECT_EQ(commandOutput("/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                            "k = bytes.fromhex(sys.argv[2]); "
                            "print(sorted(z.namelist()), any(k in z.read(n) for n in z.namelist()))\" '" +
                            copy.string() + "' " + hex),
              "['About-Saved-Files.rtf', 'x.tar', 'x/a/notes.txt'] False\n");
}

TEST(ConsoleLocalFiles, ThePhotoCopyPickerListsNoFolderLeadingOut) {
    ScratchDir dir("console-photo-out");
    const fs::path home = dir / "home", files = home / "Documents" / "Files", library = dir / "library";
    std::vector<uint32_t> pixels(32 * 24, 0xFF3366CCu);
    writeFile(library / "Trip" / "a.jpg", *platform::ImageCodec::encodeJPEG(32, 24, pixels, 0.9));
    fs::create_directories(files / "real");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", files / "out");
    fs::create_directory_symlink("../../..", files / "l");
    const fs::path script = dir / "photo-copy-picker.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/photo-copy-picker.script.in"),
                                   {{"PHOTO", listedPicture("a")}}));
    const std::string out = consoleRun("--home '" + home.string() + "' --photos '" + library.string() + "' --script '" +
                                       script.string() + "'");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    const auto shown = out.rfind("> show");
    ASSERT_NE(shown, std::string::npos) << out;
    const std::string picker = out.substr(shown);
    EXPECT_NE(picker.find(". real\n"), std::string::npos) << picker;
    EXPECT_EQ(picker.find(". out\n"), std::string::npos) << picker;
    EXPECT_EQ(picker.find(". l\n"), std::string::npos) << picker;
}

// "Import\nPhoto/Video" no longer traps a person: the picker lists the library's pictures, its
// Cancel closes it without a file, and a picked picture is named and stored, in Saved Files and
// in Cloud Files, on a phone (full screen) and a tablet (in a popover).
TEST(ConsoleLocalFiles, ImportPickerPicksAndCancelsInSavedFilesAndCloudFiles) {
    const std::string e2e = std::string(TW_TESTS_DIR) + "/e2e/";
    for (const char* device : {"phone", "tablet"}) {
        SCOPED_TRACE(device);
        const bool tablet = std::string(device) == "tablet";
        ScratchDir dir(std::string("console-import-") + device);
        const fs::path home = dir / "home", cloud = dir / "cloud", library = dir / "library";
        fs::create_directories(cloud / "Documents");
        std::vector<uint32_t> pixels(32 * 24, 0xFFCC3322u);
        writeFile(library / "Trip" / "beach.jpg", *platform::ImageCodec::encodeJPEG(32, 24, pixels, 0.9));
        const std::string out = consoleRun("--device " + std::string(device) + " --home '" + home.string() +
                                           "' --cloud '" + cloud.string() + "' --photos '" + library.string() +
                                           "' --script '" + e2e + "import-picker.script'");
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        const std::string picker = std::string(tablet ? "== popover" : "== modal") + " \"Photos\"";
        const auto shown = out.find("> choose Select from Library\n");
        ASSERT_NE(shown, std::string::npos) << out;
        const std::string chosen = out.substr(shown, out.find("\n> ", shown + 1) - shown);
        EXPECT_NE(chosen.find(picker), std::string::npos) << chosen;
        EXPECT_NE(chosen.find("-- Trip --\n    1. beach.jpg"), std::string::npos) << chosen;
        const auto cancelled = out.find("> tap Cancel\n");
        ASSERT_NE(cancelled, std::string::npos) << out;
        EXPECT_EQ(out.substr(cancelled, out.find("\n> ", cancelled + 1) - cancelled).find(picker), std::string::npos);

        // Only the picked pictures were stored: "holiday" as a JPEG, the Cloud one under its name.
        std::vector<std::string> saved, inCloud;
        for (const auto& e : fs::directory_iterator(home / "Documents" / "Files")) saved.push_back(e.path().filename());
        for (const auto& e : fs::directory_iterator(cloud / "Documents")) inCloud.push_back(e.path().filename());
        std::sort(saved.begin(), saved.end());
        std::sort(inCloud.begin(), inCloud.end());
        EXPECT_EQ(saved, (std::vector<std::string>{"About-Saved-Files.rtf", "holiday.jpg"}));
        EXPECT_EQ(inCloud, (std::vector<std::string>{"About-Cloud-Files.rtf", "beach.jpg"}));
        EXPECT_EQ(commandOutput("identify -format '%m %wx%h' '" + (home / "Documents/Files/holiday.jpg").string() + "'"),
                  "JPEG 32x24");
        EXPECT_EQ(commandOutput("identify -format '%m %wx%h' '" + (cloud / "Documents/beach.jpg").string() + "'"),
                  "JPEG 32x24");
    }
}

TEST(ConsoleLocalFiles, InstalledApplicationsAreNamedLikeLinkSchemes) {
    const struct {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"--installed", "tidewater7"}, true},
        {{"--installed", "tidewaterpro7", "--installed", "tidewater7"}, true},
        {{"--installed", "x-app.2+b"}, true},
        {{"--installed"}, false},
        {{"--installed", ""}, false},
        {{"--installed", "7up"}, false},
        {{"--installed", "tide water"}, false},
        {{"--installed", "tidewater7://"}, false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto options = Console::parse(c.args, &error);
        EXPECT_EQ(options.has_value(), c.ok) << c.args.back();
        if (options) {
            EXPECT_EQ(options->installed.back(), c.args.back());
        }
    }
}

// A folder named like one the application keeps in Documents, moved there from Saved Files, and a
// Documents file renamed to such a name: both are refused with the name alert and nothing moves.
TEST(ConsoleLocalFiles, NoEntryTakesANameTheDocumentsViewHides) {
    ScratchDir dir("console-kept-names");
    const fs::path home = dir / "home", documents = home / "Documents", files = documents / "Files";
    writeFile(files / "Downloads" / "notes.txt", "notes");
    writeFile(documents / "shared.txt", "shared");
    const std::string e2e = std::string(TW_TESTS_DIR) + "/e2e/";
    const std::string out = consoleRun("--home '" + home.string() + "' --script '" + e2e + "kept-names.script'");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const std::string alert = "== alert \"File Name Error\": A file with that name already exists in the folder.";
    const auto first = out.find(alert);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(alert, first + 1), std::string::npos) << out;
    EXPECT_EQ(readFile(files / "Downloads" / "notes.txt"), "notes");
    EXPECT_FALSE(fs::exists(documents / "Downloads" / "notes.txt"));
    EXPECT_EQ(readFile(documents / "shared.txt"), "shared");
}

}  // namespace
}  // namespace tw::test
