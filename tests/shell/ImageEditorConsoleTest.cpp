#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

extern char** environ;

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string quotedPath(const fs::path& p) { return "'" + p.string() + "'"; }

std::string runImageScript(const ScratchDir& dir, const std::string& device, const std::string& script) {
    return appOutput(std::string(TW_APP_BINARY) + " --home " + quotedPath(dir / "home") + " --device " + device +
                     " --script '" + TW_TESTS_DIR + "/e2e/" + script + "'", dir.path());
}

fs::path keptPictures() {
    const fs::path kept = fs::path(TW_BINARY_DIR) / "image-editor-pictures";
    fs::create_directories(kept);
    return kept;
}

TEST(ImageEditorConsole, ScriptCropsByDragAndSavesAPNGInSavedFiles) {
    ScratchDir dir("console");
    const fs::path files = dir / "home" / "Documents" / "Files";
    fs::create_directories(files);
    const fs::path original = dir / "card.png";
    // Quadrants under a grid every 25 pixels.
    std::string make = "/usr/bin/convert -size 400x300 xc:white -fill '#d02020' -draw 'rectangle 0,0 199,149' "
                       "-fill '#20a020' -draw 'rectangle 200,0 399,149' -fill '#2040d0' -draw 'rectangle 0,150 199,299' "
                       "-fill '#e0c020' -draw 'rectangle 200,150 399,299' -fill black";
    for (int x = 25; x < 400; x += 25) make += " -draw 'rectangle " + std::to_string(x) + ",0 " + std::to_string(x) + ",299'";
    for (int y = 25; y < 300; y += 25) make += " -draw 'rectangle 0," + std::to_string(y) + " 399," + std::to_string(y) + "'";
    ASSERT_EQ(std::system((make + " PNG24:" + quotedPath(original)).c_str()), 0);
    fs::copy_file(original, files / "card.png");
    ASSERT_EQ(std::system(("/usr/bin/convert -size 40x30 xc:'#3366cc' " + quotedPath(files / "deck.png")).c_str()), 0);

    const std::string out = runImageScript(dir, "phone", "image-editor.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    // The rectangle on screen after the drag, in points of the 320x387 image area.
    EXPECT_NE(out.find("> drag 64,90 32,109.7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("crop overlay 320x387 px rect 32,105.9 224x238.9"), std::string::npos) << out;
    EXPECT_NE(out.find("picture 280x260 px"), std::string::npos) << out;

    // Saved under the picture's own name as PNG: the crop of the card ImageMagick makes.
    const fs::path saved = keptPictures() / "console-crop.png";
    fs::copy_file(files / "card.png", saved, fs::copy_options::overwrite_existing);
    EXPECT_EQ(commandOutput("/usr/bin/identify -format '%m %w %h' " + quotedPath(saved)), "PNG 280 260");
    const fs::path expected = keptPictures() / "console-crop-imagemagick.png";
    ASSERT_EQ(std::system(("/usr/bin/convert " + quotedPath(original) + " -crop 280x260+40+40 +repage PNG24:" +
                           quotedPath(expected)).c_str()),
              0);
    EXPECT_EQ(commandOutput("/usr/bin/compare -metric AE -fuzz 1% " + quotedPath(saved) + " " + quotedPath(expected) +
                            " null: 2>&1"),
              "0");
    // Back on Saved Files with the editor gone; the saved picture in the viewer, then the next.
    const auto view = out.find("> tap View\n"), next = out.find("> tap Next Image\n");
    ASSERT_TRUE(view != std::string::npos && next != std::string::npos) << out;
    EXPECT_NE(out.find("stack: Saved Files\n", out.find("> tap Save to")), std::string::npos) << out;
    EXPECT_NE(out.find("web: \"card.png\" <file://" + (files / "card.png").string() + ">", view), std::string::npos) << out;
    EXPECT_NE(out.find("1 / 2", view), std::string::npos) << out;
    EXPECT_NE(out.find("web: \"deck.png\" <file://" + (files / "deck.png").string() + ">", next), std::string::npos) << out;
    EXPECT_NE(out.find("2 / 2", next), std::string::npos) << out;
}

// The process dies (SIGKILL, as the system ends an application out of memory) in the middle of
// a large resize: the marker stays "1", and the next start reports a crash while processing.
TEST(ImageEditorConsole, KilledDuringALargeResizeIsReportedAtTheNextStart) {
    ScratchDir dir("console");
    const fs::path files = dir / "home" / "Documents" / "Files";
    fs::create_directories(files);
    ASSERT_EQ(std::system(("/usr/bin/convert -size 6000x4000 gradient:white-navy " + quotedPath(files / "big.png")).c_str()), 0);

    const std::string home = (dir / "home").string();
    const std::string script = std::string(TW_TESTS_DIR) + "/e2e/image-editor-crash.script";
    const std::string log = (dir / "crash.out").string();
    std::vector<std::string> args{TW_APP_BINARY, "--home", home, "--device", "tablet", "--script", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string errors = appErrorsFile(dir.path()).string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The settings file on disk, as the next start reads it: the step has written its markers.
    const fs::path prefs = dir / "home" / "Library" / "Preferences" / "app.tidewater.Tidewater.plist";
    auto marked = [&] {
        if (!fs::exists(prefs)) return false;
        const std::string text = readFile(prefs);
        return text.find("<key>ImgEdit-EditingNow</key>\n\t<string>1</string>") != std::string::npos &&
               text.find("<key>ImgEdit-EditingSize</key>\n\t<string>96000000</string>") != std::string::npos;
    };
    const bool seen = waitUntil(marked, 120);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    appErrors(dir.path());
    ASSERT_TRUE(seen) << readFile(log) << (fs::exists(prefs) ? readFile(prefs) : std::string("no settings file"));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(marked());

    const std::string out = runImageScript(dir, "tablet", "image-editor-restart.script");
    EXPECT_NE(out.find("Crashed Editing Image"), std::string::npos) << out;
    EXPECT_NE(out.find("running out of memory processing a very large image.  Uncompressed, the image was 91.6 MB!"),
              std::string::npos)
        << out;
    EXPECT_NE(readFile(prefs).find("<key>ImgEdit-EditingNow</key>\n\t<string>0</string>"), std::string::npos);
}

}  // namespace
}  // namespace tw::test
