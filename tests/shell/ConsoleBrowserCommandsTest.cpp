#include <gtest/gtest.h>

#include <filesystem>

#include "platform/graphics/ImageCodec.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "support/Regex.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Runs a script of tests/e2e, its "@KEY@"s filled, in a fresh home; answers the output and the
// exit code line.
std::string runConsole(const ScratchDir& dir, const std::string& name, const std::map<std::string, std::string>& values,
                       const std::string& options = "") {
    const fs::path source = fs::path(TW_TESTS_DIR) / "e2e" / name;
    const fs::path script = dir / fs::path(name).stem();
    writeFile(script, source.extension() == ".in" ? filledScript(readFile(source), values) : readFile(source));
    const std::string cert = values.count("PEER_CERT") ? "SSL_CERT_FILE='" + values.at("PEER_CERT") + "' " : "";
    return appOutput(cert + TW_APP_BINARY + " --home '" + (dir / "home").string() + "' " + options + " --script '" +
                     script.string() + "'",
                     dir.path());
}

std::map<std::string, std::string> peerValues(const std::string& folder) {
    return {{"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")}, {"SSHD_PORT", requirePeerSetting("SSHD_PORT")},
            {"PEER_USER", requirePeerSetting("PEER_USER")},     {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
            {"PEER_CERT", requirePeerSetting("PEER_CERT")},     {"FOLDER", folder}};
}

// The window as shown after the first command line that starts with `command`.
std::string shownAfter(const std::string& out, const std::string& command) {
    const auto at = out.find("> " + command);
    if (at == std::string::npos) return "";
    const auto next = out.find("\n> ", at + 1);
    return out.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

TEST(ConsoleBrowserCommandsPeer, SFTPFolderCommandsPickerAndALongPressedRecentRow) {
    PeerFolder folder;
    folder.put("a.txt", "alpha");
    folder.put("gone.txt", "x");
    ScratchDir dir("console-sftp-commands");
    std::vector<uint32_t> px(40 * 30, 0xFF2060A0u);
    const std::string picture = *platform::ImageCodec::encodePNG(40, 30, px);
    writeFile(dir / "library/Trip/beach.png", picture);
    writeFile(dir / "library/Trip/notes.txt", "not a picture");
    const std::string relative = folder.path.filename().string();
    const std::string out = runConsole(dir, "sftp-folder-commands.script.in", peerValues(relative),
                                       "--photos '" + (dir / "library").string() + "'");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;

    // Everything happened in the address's folder, nothing in a doubled path.
    EXPECT_TRUE(fs::is_directory(folder.path / "deep"));
    EXPECT_EQ(readFile(folder.path / "new.txt"), " ");
    EXPECT_EQ(readFile(folder.path / "z.txt"), "alpha");
    EXPECT_FALSE(fs::exists(folder.path / "a.txt"));
    EXPECT_FALSE(fs::exists(folder.path / "gone.txt"));
    EXPECT_FALSE(fs::exists(folder.path / relative));
    ASSERT_TRUE(fs::exists(folder.path / "beach.png"));
    const auto uploaded = platform::ImageCodec::decode(readFile(folder.path / "beach.png"));
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->width, 40);
    EXPECT_EQ(uploaded->height, 30);

    // The browser's title: the server over the folder; rows with their size and date line.
    EXPECT_NE(out.find("\n127.0.0.1\n" + relative + "\nsearch: "), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\\. z\\.txt \\| 5 B \\| [A-Z][a-z]{2} [0-9]{1,2}, [0-9]{4}")))
        << out;

    // The picker lists the library's pictures with a Cancel; a cancel leaves the browser on top.
    const std::string picker = shownAfter(out, "choose Select from Library");
    EXPECT_NE(picker.find("== modal \"Photos\""), std::string::npos) << picker;
    EXPECT_NE(picker.find("[Cancel]"), std::string::npos) << picker;
    EXPECT_NE(picker.find("-- Trip --\n    1. beach.png"), std::string::npos) << picker;
    EXPECT_EQ(picker.find("notes.txt"), std::string::npos) << picker;
    EXPECT_EQ(shownAfter(out, "pick cancel").find("== modal"), std::string::npos) << out;
    // The picked picture is named in the upload prompt with its own size.
    const std::string prompt = shownAfter(out, "tap PNG");
    EXPECT_NE(prompt.find("{beach.png}"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("{40 w}"), std::string::npos) << prompt;

    // The long press filled the form from the recent row and connected nowhere.
    const std::string filled = shownAfter(out, "longpress row 4.1");
    EXPECT_NE(filled.find("1.1. {127.0.0.1:" + requirePeerSetting("SSHD_PORT") + "/" + relative + "}"), std::string::npos)
        << filled;
    EXPECT_NE(filled.find("2.1. {" + requirePeerSetting("PEER_USER") + "}"), std::string::npos) << filled;
    EXPECT_NE(filled.find("stack: (untitled)\n"), std::string::npos) << filled;
    EXPECT_NE(filled.find("<FTP|FTPS|*SFTP*>"), std::string::npos) << filled;
}

// Sizes typed for a 400x300 picture in the upload prompt and the image editor: far too large and
// zero are refused there (no abort), the slider proposes by its rule, and a size that fits is made.
TEST(ConsoleBrowserCommandsPeer, PictureSizesAreRefusedToldOrMadeInTheUploadPromptAndTheImageEditor) {
    PeerFolder folder;
    folder.put("a.txt", "alpha");
    ScratchDir dir("console-picture-sizes");
    const std::string picture = *platform::ImageCodec::encodePNG(400, 300, std::vector<uint32_t>(400 * 300, 0xFF2060A0u));
    writeFile(dir / "library/Trip/card.png", picture);
    writeFile(dir / "home/Documents/Files/card.png", picture);
    const std::string out = runConsole(dir, "picture-sizes.script.in", peerValues(folder.path.filename().string()),
                                       "--photos '" + (dir / "library").string() + "'");
    // The editor's width field refuses its Return when the width is past the limit: that refusal
    // is the script's one error, so it ends with status 1.
    const std::string refused = "error: the field refused the return key";
    std::string errors = out;
    for (auto at = errors.find(refused); at != std::string::npos; at = errors.find(refused)) errors.erase(at, refused.size());
    EXPECT_EQ(errors.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
    const std::string limit = "A picture can be at most 30000 pixels wide or high and 100 million pixels in all "
                              "(400 MB uncompressed).";

    // The prompt: the height follows the width; far too large is refused with the limit, zero
    // asks for both sides, 200 goes up as 200x150.
    EXPECT_NE(shownAfter(out, "type Width = 100000").find("{74999}"), std::string::npos) << out;
    const auto prompt = out.find("> type Width = 100000"), editor = out.find("> tap Edit Image");
    ASSERT_TRUE(prompt != std::string::npos && editor != std::string::npos) << out;
    EXPECT_NE(out.find("== alert \"Invalid Size\": " + limit, prompt), std::string::npos) << out;
    EXPECT_NE(out.find("== alert \"Need Width & Height\"", prompt), std::string::npos) << out;
    const auto uploaded = platform::ImageCodec::decode(readFile(folder.path / "card.png"));
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->width, 200);
    EXPECT_EQ(uploaded->height, 150);

    // The editor: the slider's proposals, the two refusals, the half size made.
    const std::string third = shownAfter(out, "slide Scale 0.33");
    EXPECT_NE(third.find("{130}"), std::string::npos) << third;
    EXPECT_NE(third.find("{97}"), std::string::npos) << third;
    const std::string small = shownAfter(out, "slide Scale 0.23");
    EXPECT_NE(small.find("{92}"), std::string::npos) << small;
    EXPECT_NE(small.find("{69}"), std::string::npos) << small;
    // A width past any number: its Return leaves the height empty, never wrapped, and tells the limit.
    const auto wrapped = out.find("> type Width = 99999999999", editor);
    ASSERT_NE(wrapped, std::string::npos) << out;
    EXPECT_NE(out.find("== alert \"Invalid Size\": " + limit, wrapped), std::string::npos) << out;
    EXPECT_NE(shownAfter(out, "return").find(refused), std::string::npos) << out;
    const std::string afterReturn = shownAfter(out.substr(wrapped), "show");
    EXPECT_NE(afterReturn.find("== alert \"Invalid Size\": " + limit), std::string::npos) << afterReturn;
    EXPECT_NE(afterReturn.find("{Height}"), std::string::npos) << afterReturn;  // left empty
    EXPECT_EQ(out.find("-2147483648"), std::string::npos) << out;
    const auto tooLarge = out.find("== alert \"Invalid Size\": " + limit, editor);
    EXPECT_NE(tooLarge, std::string::npos) << out;
    EXPECT_NE(out.find("== alert \"Invalid Size\": Enter a width and a height of at least 1 pixel.", editor),
              std::string::npos) << out;
    EXPECT_NE(shownAfter(out, "wait picture 200x150 px").find("picture 200x150 px"), std::string::npos) << out;
    EXPECT_EQ(readFile(dir / "home/Documents/Files/card.png"), picture);  // the editor saved nothing
}

TEST(ConsoleBrowserCommandsPeer, AFolderDownloadedRightAfterStartLandsInSavedFiles) {
    PeerFolder folder;
    fs::create_directories(folder.path / "tree/inner");
    for (const char* sub : {"tree", "tree/inner"}) PeerFolder::giveToPeerUser(folder.path / sub);
    folder.put("tree/leaf.txt", "leaf");
    folder.put("tree/inner/deep.txt", "deep");
    // Links back into the tree are left out; a link to a folder or a file brings its own copy.
    const std::pair<const char*, const char*> links[] = {
        {"up", ".."}, {"self", "."}, {"inner2", "inner"}, {"lnk.txt", "leaf.txt"}};
    for (const auto& [name, target] : links) fs::create_symlink(target, folder.path / "tree" / name);
    ScratchDir dir("console-folder-download");
    const std::string out =
        runConsole(dir, "folder-download-start.script.in", peerValues("/" + folder.path.filename().string()));
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const fs::path documents = dir / "home/Documents";
    EXPECT_EQ(readFile(documents / "Files/tree/leaf.txt"), "leaf");
    EXPECT_EQ(readFile(documents / "Files/tree/inner/deep.txt"), "deep");
    EXPECT_FALSE(fs::exists(documents / "tree"));
    EXPECT_EQ(commandOutput("cd '" + (documents / "Files/tree").string() + "' && find . | sort"),
              ".\n./inner\n./inner/deep.txt\n./inner2\n./inner2/deep.txt\n./leaf.txt\n./lnk.txt\n");
    EXPECT_EQ(readFile(documents / "Files/tree/lnk.txt"), "leaf");
}

// tree/l -> ../s and s -> a/b: inside l, sib -> ../tree leads out of a/b to the real folder a/tree,
// not back to tree. Its file arrives and the job ends complete.
TEST(ConsoleBrowserCommandsPeer, AFolderDownloadThroughALinkToALinkBringsTheRealFolderBehindIt) {
    PeerFolder folder;
    const fs::path t = folder.path / "rg/t";
    for (const char* file : {"tree/f.txt", "a/b/b.txt", "a/tree/data.txt"}) writeFile(t / file, file);
    const std::pair<const char*, const char*> links[] = {{"tree/l", "../s"}, {"s", "a/b"}, {"a/b/sib", "../tree"}};
    for (const auto& [name, target] : links) fs::create_symlink(target, t / name);
    commandOutput("chmod -R a+rX '" + folder.path.string() + "'; chown -R " + requirePeerSetting("PEER_USER") +
                  ": '" + folder.path.string() + "'");
    ScratchDir dir("console-link-to-link");
    const std::string out = runConsole(dir, "folder-download-link-to-link.script.in",
                                       peerValues("/" + folder.path.filename().string() + "/rg/t"));
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const fs::path tree = dir / "home/Documents/Files/tree";
    EXPECT_EQ(commandOutput("cd '" + tree.string() + "' && find . | sort"),
              ".\n./f.txt\n./l\n./l/b.txt\n./l/sib\n./l/sib/data.txt\n");
    EXPECT_EQ(readFile(tree / "l/sib/data.txt"), "a/tree/data.txt");
    // The job ended complete: no row of it is left in Transfers.
    const std::string transfers = shownAfter(out, "wait *Transfers* |");
    EXPECT_NE(transfers.find("Download\\nComplete"), std::string::npos) << transfers;
    EXPECT_EQ(transfers.find("  1. "), std::string::npos) << transfers;
    // The queue's log, as the Transfer Log screen shows it: the walk went into sib, left out nothing.
    const std::string log = shownAfter(out, "tap Log");
    EXPECT_NE(log.find(">>> CWD " + (t / "tree/l/sib").string()), std::string::npos) << log;
    EXPECT_EQ(log.find("Link not followed"), std::string::npos) << log;
}

// On pyftpdlib, whose PWD repeats the path asked, with hidden files not shown: tree/l -> ../.hid
// and .hid/back -> ../tree. The hidden folder's listing places both links: its file arrives once,
// the link back is left out, and the job ends complete.
TEST(ConsoleBrowserCommandsPeer, AFolderDownloadThroughAHiddenFolderThatLinksBackBringsEachFileOnce) {
    ScratchDir served("console-hidden-cycle-served");
    const fs::path t = served / "hc";
    for (const char* file : {"tree/f.txt", ".hid/h.txt"}) writeFile(t / file, file);
    fs::create_symlink("../.hid", t / "tree/l");
    fs::create_symlink("../tree", t / ".hid/back");
    PythonFtpServer pyftpdlib(served.path());
    ASSERT_TRUE(pyftpdlib.started());
    ScratchDir dir("console-hidden-cycle");
    const std::string out = runConsole(dir, "folder-download-hidden-cycle.script.in",
                                       {{"PORT", std::to_string(pyftpdlib.port())}, {"FOLDER", "/hc"}});
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const fs::path tree = dir / "home/Documents/Files/tree";
    EXPECT_EQ(commandOutput("cd '" + tree.string() + "' && find . | sort"), ".\n./f.txt\n./l\n./l/h.txt\n");
    EXPECT_EQ(readFile(tree / "l/h.txt"), ".hid/h.txt");
    const std::string transfers = shownAfter(out, "wait *Transfers* |");
    EXPECT_NE(transfers.find("Download\\nComplete"), std::string::npos) << transfers;
    EXPECT_EQ(transfers.find("  1. "), std::string::npos) << transfers;
    const std::string log = shownAfter(out, "tap Log");
    EXPECT_NE(log.find("Link not followed, it leads back into the folder it is in: tree/l/back"), std::string::npos)
        << log;
}

// A link to a folder deleted from its row's menu: the link goes, the folder it led to keeps its
// file, and nothing is told.
TEST(ConsoleBrowserCommandsPeer, DeletingALinkToAFolderTakesAwayTheLinkAlone) {
    PeerFolder folder;
    writeFile(folder.path / "real/x.txt", "x of real");
    fs::create_symlink("real", folder.path / "lnk");
    commandOutput("chown -hR " + requirePeerSetting("PEER_USER") + ": '" + folder.path.string() + "'");
    ScratchDir dir("console-delete-link");
    const std::string out =
        runConsole(dir, "ftp-delete-link.script.in", peerValues("/" + folder.path.filename().string()));
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_FALSE(fs::is_symlink(folder.path / "lnk"));
    EXPECT_EQ(readFile(folder.path / "real/x.txt"), "x of real");
    const std::string after = shownAfter(out, "wait Refresh");
    EXPECT_EQ(after.find("== alert"), std::string::npos) << after;
    EXPECT_EQ(after.find(". lnk"), std::string::npos) << after;
    EXPECT_NE(after.find(". real"), std::string::npos) << after;
}

TEST(ConsoleShortPhone, TheConnectScreenKeepsItsToolbarUnderTheList) {
    ScratchDir dir("console-short-phone");
    const std::string out = runConsole(dir, "connect-phone-short.script", {}, "--device phone-short");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const std::string first = shownAfter(out, "show");
    // No bottom bar: the Bookmarks and Add Bookmark buttons stand under the list.
    EXPECT_NE(first.find("  toolbar: [Bookmarks] [Add Bookmark (off)]\ntabs:"), std::string::npos) << first;
    EXPECT_NE(shownAfter(out, "type Server").find("toolbar: [Bookmarks] [Add Bookmark]\n"), std::string::npos) << out;
    EXPECT_NE(shownAfter(out, "tap Bookmarks").find("== modal \"Bookmarks\""), std::string::npos) << out;
}

}  // namespace
}  // namespace tw::test
