#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "_SharedCode/SettingsKeys.h"
#include "platform/Keychain.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "shell/Console.h"
#include "shell/KeychainWrapper.h"
#include "support/NamedPipe.h"
#include "support/PythonHttpServer.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Templates fill in one pass: a value holding its own or another placeholder is not filled again
// (the copies this replaced looped for ever on it), and a lone "@" is only text.
TEST(ScriptTemplate, EachPlaceholderIsFilledOnceScanningForward) {
    const std::map<std::string, std::string> values{{"A", "[@A@]"}, {"B", "@A@b"}, {"EMPTY", ""}};
    struct Case {
        std::string text, filled;
    };
    const Case cases[] = {
        {"@A@ @A@", "[@A@] [@A@]"},
        {"x@B@y", "x@A@by"},
        {"me@host @A@", "me@host [@A@]"},
        {"@@A@@", "@[@A@]@"},
        {"[@EMPTY@]", "[]"},
        {"@UNKNOWN@ @", "@UNKNOWN@ @"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(filledScript(c.text, values), c.filled) << c.text;
}

TEST(Console, ParsesItsOptions) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool tablet;
    };
    const Case cases[] = {
        {{}, true, false},
        {{"--device", "tablet", "--home", "/x", "--script", "s", "--open", "ftp://h/"}, true, true},
        {{"--device", "phone"}, true, false},
        {{"--device", "watch"}, false, false},
        {{"--home"}, false, false},
        {{"--verbose", "--device", "tablet"}, true, true},
        {{"--quiet"}, false, false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto options = Console::parse(c.args, &error);
        EXPECT_EQ(options.has_value(), c.ok) << error;
        if (options) EXPECT_EQ(options->tablet, c.tablet);
        else EXPECT_NE(error.find("usage:"), std::string::npos);
    }
    EXPECT_EQ(Console::keychainFolderFor("/a/b/home/"), fs::path("/a/b/home-keychain"));
}

class ConsoleHandOver : public SandboxTest {};

TEST_F(ConsoleHandOver, FileIsCopiedIntoTheInboxAndLinksPassAsTheyAre) {
    ScratchDir outside("outside");
    writeFile(outside / "report.pdf", "%PDF");
    std::string error;
    auto first = Console::handOverURL((outside / "report.pdf").string(), &error);
    auto second = Console::handOverURL("file://" + (outside / "report.pdf").string(), &error);
    ASSERT_TRUE(first && second) << error;
    fs::path inbox = platform::Sandbox::documents() / "Inbox";
    EXPECT_EQ(*first, "file://" + (inbox / "report.pdf").string());
    EXPECT_EQ(*second, "file://" + (inbox / "report-1.pdf").string());
    EXPECT_EQ(readFile(inbox / "report.pdf"), "%PDF");
    EXPECT_EQ(readFile(outside / "report.pdf"), "%PDF");  // the original stays

    EXPECT_EQ(Console::handOverURL("ftps://user@example.org/pub", &error).value_or(""), "ftps://user@example.org/pub");
    EXPECT_FALSE(Console::handOverURL((outside / "missing.txt").string(), &error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
}

// The application binary on a script, in a home folder of its own; `env` goes before it
// ("TZ=UTC ").
std::string runScript(const ScratchDir& dir, const std::string& device, const std::string& script,
                      const std::string& env = "") {
    return appOutput(env + TW_APP_BINARY + " --home '" + (dir / "home").string() + "' --device " + device +
                         " --script '" + TW_TESTS_DIR + "/e2e/" + script + "'",
                     dir.path());
}

// The section of the output a command answered, up to the next command.
std::string answerTo(const std::string& out, const std::string& command) {
    auto at = out.find("> " + command + "\n");
    if (at == std::string::npos) return std::string();
    auto end = out.find("\n> ", at + 1);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Each command's screen, in order; a command run twice gives its screens one after another.
class AnswersInOrder {
public:
    explicit AnswersInOrder(const std::string& out) : out_(out) {}
    std::string next(const std::string& command) {
        auto at = out_.find("> " + command + "\n", from_);
        if (at == std::string::npos) return std::string();
        auto end = out_.find("\n> ", at + 1);
        from_ = at + 1;
        return out_.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

private:
    const std::string& out_;
    std::size_t from_ = 0;
};

TEST(ConsoleApp, PhoneScriptShowsTheFiveTabs) {
    ScratchDir dir("console");
    std::string out = runScript(dir, "phone", "phone-tabs.script");
    EXPECT_NE(out.find("> tab Settings\nstack: Settings"), std::string::npos) << out;
    // The connect screen's bar: the product's name and "PRO" beside its Connect button.
    EXPECT_NE(out.find("nav: [Info] \"(untitled)\" [Tidewater] [PRO] [Connect]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tabs: FTP | Saved Files | Web View | Transfers | *Settings*"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    // A home folder of its own and a keychain beside it.
    EXPECT_TRUE(fs::exists(dir / "home" / "Documents" / "Files"));
    EXPECT_TRUE(fs::exists(dir / "home-keychain"));
}

TEST(ConsoleApp, TabletScriptShowsBothTabBars) {
    ScratchDir dir("console");
    std::string out = runScript(dir, "tablet", "tablet-split.script");
    EXPECT_NE(out.find("tabs: FTP | Saved Files | *Transfers* | Settings"), std::string::npos) << out;
    EXPECT_NE(out.find("tabs: *Web View*"), std::string::npos) << out;
}

TEST(ConsoleApp, SavedFilesScriptWalksAFolderSearchSortAndTheChosenFile) {
    ScratchDir dir("console");
    const fs::path documents = dir / "home" / "Documents";
    const fs::path docs = documents / "Files" / "docs";
    fs::create_directories(docs / "sub");
    writeFile(docs / "notes.txt", "notes");
    writeFile(docs / "big.txt", std::string(1048577, 'a'));
    writeFile(docs / "archive.zip", "PK");
    writeFile(docs / "song.m4a", "m4a");
    writeFile(docs / "sub" / "inner.txt", "inner");
    writeFile(documents / "shared.txt", "shared");
    // Times of 1 March 2024 (UTC), oldest first: notes.txt 9:00, big.txt 10:00, archive.zip 11:00,
    // the rest 12:00.
    auto stamp = [](const fs::path& path, int hour) {
        const std::chrono::sys_seconds time{std::chrono::seconds{1709251200 + hour * 3600}};
        fs::last_write_time(path, fs::file_time_type::clock::from_sys(time));
    };
    stamp(docs / "notes.txt", 9);
    stamp(docs / "big.txt", 10);
    stamp(docs / "archive.zip", 11);
    for (const fs::path& path : {docs / "song.m4a", docs / "sub", docs, documents / "shared.txt"}) stamp(path, 12);
    // Each row prints its size and date (the default detail line) in a zone and language of the
    // test's own; a narrow no-break space before AM/PM, as newer ICU writes it, reads as a space.
    std::string out = runScript(dir, "phone", "saved-files.script", "TZ=UTC LC_ALL=C.UTF-8 ");
    for (std::size_t at = 0; (at = out.find("\u202f", at)) != std::string::npos;) out.replace(at, 3, " ");
    const char* expected[] = {
        "> tap docs\nstack: Saved Files > docs\nnav: [< Saved Files] \"docs\"\nsearch: {Search Folder}\ntable:\n"
        "  1. sub | Mar 1, 2024, 12:00 PM\n  2. archive.zip | 2 B | Mar 1, 2024, 11:00 AM\n"
        "  3. big.txt | 1.0 MB | Mar 1, 2024, 10:00 AM\n  4. notes.txt | 5 B | Mar 1, 2024, 9:00 AM\n"
        "  5. song.m4a | 3 B | Mar 1, 2024, 12:00 PM\n",
        "> type Search Folder = note\nstack: Saved Files > docs\nnav: [< Saved Files] \"docs\"\n"
        "search: {note} [Cancel]\ntable:\n  1. notes.txt | 5 B | Mar 1, 2024, 9:00 AM\ntoolbar:",
        "> tap Cancel\nstack: Saved Files > docs\nnav: [< Saved Files] \"docs\"\nsearch: {Search Folder}\ntable:\n"
        "  1. sub | Mar 1, 2024, 12:00 PM\n  2. archive.zip | 2 B | Mar 1, 2024, 11:00 AM\n",
        "== sheet \"Sort Folder\": [Sort by Name (c,b,a)] [Sort by Size] [Sort by Date] [Cancel]",
        "> choose Sort by Date\nstack: Saved Files > docs\nnav: [< Saved Files] \"docs\"\nsearch: {Search Folder}\n"
        "table:\n  1. sub | Mar 1, 2024, 12:00 PM\n  2. song.m4a | 3 B | Mar 1, 2024, 12:00 PM\n"
        "  3. archive.zip | 2 B | Mar 1, 2024, 11:00 AM\n  4. big.txt | 1.0 MB | Mar 1, 2024, 10:00 AM\n"
        "  5. notes.txt | 5 B | Mar 1, 2024, 9:00 AM\n",
        "== sheet \"Sort Folder\": [Sort by Name] [Sort by Size] [Sort by Date (Old → New)] [Cancel]",
        "> choose Sort by Date (Old → New)\nstack: Saved Files > docs\nnav: [< Saved Files] \"docs\"\n"
        "search: {Search Folder}\ntable:\n  1. sub | Mar 1, 2024, 12:00 PM\n  2. notes.txt | 5 B | Mar 1, 2024, 9:00 AM\n"
        "  3. big.txt | 1.0 MB | Mar 1, 2024, 10:00 AM\n  4. archive.zip | 2 B | Mar 1, 2024, 11:00 AM\n"
        "  5. song.m4a | 3 B | Mar 1, 2024, 12:00 PM\n",
        // 1,048,577 bytes is one byte over the editor's limit on a Retina phone.
        "> tap big.txt\nstack: Saved Files > docs\nnav: [< Saved Files] \"docs\" [View]\nsearch: {Search Folder}\n"
        "table:\n  1. sub | Mar 1, 2024, 12:00 PM\n  2. notes.txt | 5 B | Mar 1, 2024, 9:00 AM\n"
        "  3. big.txt | 1.0 MB | Mar 1, 2024, 10:00 AM (check)\n",
        "> tap song.m4a\nstack: Saved Files > docs\nnav: [< Saved Files] \"docs\" [Play]\n",
        "  5. song.m4a | 3 B | Mar 1, 2024, 12:00 PM (check)\n",
        "> back\nstack: Saved Files\nnav: \"Saved Files\"\nsearch: {Search Folder}\ntable:\n"
        "  1. docs | Mar 1, 2024, 12:00 PM\n  2. Shared with iTunes | in iTunes: Device→ Apps Tab→ File Sharing\n",
        "> tap Shared with iTunes\nstack: Saved Files > iTunes\nnav: [< Saved Files] \"iTunes\"\n"
        "search: {Search Folder}\ntable:\n  1. shared.txt | 6 B | Mar 1, 2024, 12:00 PM\n",
    };
    std::size_t from = 0;
    for (const char* part : expected) {
        SCOPED_TRACE(part);
        const auto at = out.find(part, from);
        ASSERT_NE(at, std::string::npos) << out;
        from = at;
    }
    EXPECT_EQ(out.find("bookmarks.sql"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

TEST(ConsoleApp, TerminateSignalRunsTheTerminationCallbacksAndExitsCleanly) {
    ScratchDir dir("console");
    std::string out = (dir / "out").string(), err = (dir / "err").string();
    std::string in = (dir / "in").string();
    // Standard input stays open through a fifo this shell holds, so only the signal ends the run.
    std::string result = commandOutput(
        "mkfifo '" + in + "'; " + std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() + "' <'" + in +
        "' >'" + out + "' 2>'" + err + "' & pid=$!; exec 3>'" + in + "'; for i in $(seq 300); do grep -q 'tabs:' '" +
        out + "' && break; sleep 0.1; done; kill -TERM $pid; wait $pid; echo \"rc=$?\"");
    EXPECT_NE(result.find("rc=0"), std::string::npos) << result;
    EXPECT_EQ(sanitizerReport(readFile(err)), "");
    std::string log = readFile(Console::logFileFor(dir / "home"));
    EXPECT_NE(log.find("AppDelegate.applicationWillTerminate"), std::string::npos) << log;
}

// What the console tests run the application with: a sanitizer's report on its stderr fails the
// test even after exit code 0, as when a thread's report is cut short by another ending the process.
TEST(ConsoleApp, ASanitizerReportOnTheApplicationsStderrFailsTheTest) {
    ScratchDir dir("console-report");
    for (const std::string report : {"==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020",
                                     "system_error:363:30: runtime error: member call on address 0x6020"}) {
        SCOPED_TRACE(report);
        EXPECT_NONFATAL_FAILURE(appOutput("(echo shown; echo '" + report + "' >&2)", dir.path()), "sanitizer report");
    }
    EXPECT_EQ(appOutput("(echo shown; echo 'a line of its own' >&2)", dir.path()), "shown\nrc=0\n");
}

TEST(ConsoleApp, StartUpTracesGoToTheLogFileAndToTheTerminalOnlyWhenVerbose) {
    ScratchDir dir("console");
    std::string home = (dir / "home").string();
    std::string script = std::string(TW_TESTS_DIR) + "/e2e/phone-tabs.script";
    std::string quiet = commandOutput(std::string(TW_APP_BINARY) + " --home '" + home + "' --script '" + script + "' 2>&1");
    std::string verbose =
        commandOutput(std::string(TW_APP_BINARY) + " --verbose --home '" + home + "' --script '" + script + "' 2>&1 >/dev/null");
    EXPECT_EQ(sanitizerReport(quiet), "");
    EXPECT_EQ(sanitizerReport(verbose), "");
    std::string log = readFile(Console::logFileFor(dir / "home"));
    for (const char* trace : {"Starting...", "AppDelegate.init", "SetupTabs"}) {
        SCOPED_TRACE(trace);
        EXPECT_EQ(quiet.find(trace), std::string::npos) << quiet;
        EXPECT_NE(verbose.find(trace), std::string::npos) << verbose;
        EXPECT_NE(log.find(trace), std::string::npos) << log;
    }
    EXPECT_EQ(quiet.rfind("stack: ", 0), 0u) << quiet;  // the window comes first
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// A script of tests/e2e with its placeholders filled, written beside the home.
std::string runTemplate(const ScratchDir& dir, const std::string& script,
                        const std::map<std::string, std::string>& fill, const std::string& options = {}) {
    writeFile(dir / script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e" / script), fill));
    return appOutput(std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() + "' " + options +
                     " --script '" + (dir / script).string() + "'", dir.path());
}

TEST(ConsoleApp, TextEditorScriptEditsAWindows1251PageFromSavedFiles) {
    ScratchDir dir("console");
    const fs::path page = dir / "home" / "Documents" / "Files" / "docs" / "page.html";
    // The declaration is found only in a head of plain ASCII: the Cyrillic body comes after it.
    const std::string head = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                             "<style>/*" + std::string(2048, '-') + "*/</style></head><body>";
    // "Мир" in Windows-1251.
    writeFile(page, head + "\xCC\xE8\xF0</body></html>\n");
    std::string out = runScript(dir, "phone", "text-editor.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(out.find("\xD0\x9C\xD0\xB8\xD1\x80</body></html>\n\""), std::string::npos) << out;
    // "Да!" typed at the start, saved in the page's own encoding.
    EXPECT_EQ(readFile(page), "\xC4\xE0!" + head + "\xCC\xE8\xF0</body></html>\n");
    EXPECT_NE(out.find("> tap Save\nstack: Saved Files > docs\n"), std::string::npos) << out;
    // The screen on the way: the swipe tip, the tools panel, and a tap into the text that closes
    // the panel without starting to edit.
    auto after = [&](const std::string& command) { return answerTo(out, command); };
    EXPECT_NE(after("show").find("Swipe to Show Settings"), std::string::npos) << out;
    EXPECT_NE(after("swipe left").find("-- Find & Replace --"), std::string::npos) << out;
    const std::string tapped = after("tap text");
    EXPECT_EQ(tapped.find("-- Find & Replace --"), std::string::npos) << tapped;
    EXPECT_EQ(tapped.find("(editing)"), std::string::npos) << tapped;
    EXPECT_NE(after("select 0").find("  selection 0,0\n"), std::string::npos) << out;
    EXPECT_NE(after("select 0").find("font Courier 14"), std::string::npos) << out;
    // Coloured as it opened: tags, the declaration's attribute values, the style's comment.
    EXPECT_NE(out.find("run 0,29 \"<html><head><meta http-e...\" colour #800000 font Courier 14"), std::string::npos) << out;
    EXPECT_NE(out.find("run 29,14 \"\"Content-Type\"\" colour #590059"), std::string::npos) << out;
    EXPECT_NE(out.find("run 93,2052 \"/*------"), std::string::npos) << out;
    EXPECT_NE(out.find("\" colour #008000 font Courier 14\n"), std::string::npos) << out;
}

TEST(ConsoleApp, EditOnASavedFileThatCannotBeReadTellsAndOpensNoEditor) {
    ScratchDir dir("console");
    const NamedPipe pipe(dir / "home" / "Documents" / "Files" / "p.txt");
    const std::string out = runScript(dir, "phone", "edit-unreadable.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "tap Edit").find("== alert \"Error Opening\": The file could not be read."), std::string::npos)
        << out;
    EXPECT_NE(answerTo(out, "answer OK").find("stack: Saved Files\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_fifo(pipe.path()));
}

TEST(ConsoleApp, ColouringFindScriptFindsReplacesGoesToALineAndSaves) {
    ScratchDir dir("console");
    const fs::path page = dir / "home" / "Documents" / "Files" / "docs" / "page.html";
    writeFile(page, "<html><head><title>T</title></head>\n<body class=\"main\">\n<!-- note -->\n"
                    "<p>Hello world, hello again</p>\n<script>var s = \"hello\";</script>\n</body></html>\n");
    std::string out = runScript(dir, "phone", "colouring-find.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // Tag, attribute string, comment and script string runs in the scheme's colours.
    EXPECT_NE(out.find("run 36,12 \"<body class=\" colour #800000"), std::string::npos) << out;
    EXPECT_NE(out.find("run 48,6 \"\"main\"\" colour #590059"), std::string::npos) << out;
    EXPECT_NE(out.find("run 56,13 \"<!-- note -->\" colour #008000"), std::string::npos) << out;
    EXPECT_NE(out.find("run 118,7 \"\"hello\"\" colour #bf0000"), std::string::npos) << out;
    // Find next from the panel highlights the match after the cursor; go to line 3 the whole
    // line; the shake finds the next "hello", ignoring case, after it.
    EXPECT_NE(out.find("run 119,5 \"hello\" colour #bf0000 font Courier 14 background #ffff00"), std::string::npos) << out;
    EXPECT_NE(out.find("run 56,13 \"<!-- note -->\" colour #008000 font Courier 14 background #ffff00"), std::string::npos)
        << out;
    EXPECT_NE(out.find("run 73,5 \"Hello\" colour #000000 font Courier 14 background #ffff00"), std::string::npos) << out;
    EXPECT_NE(out.find("> wait selection 73,5\nstack:"), std::string::npos) << out;
    // The find row's tap put its field into editing; typed into, it offers its clear button.
    EXPECT_NE(answerTo(out, "tap row 1.1").find("\n  1.1. {Find text} (editing)\n"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "type Find text = hello").find("\n  1.1. {hello} (editing) [Clear text]\n"), std::string::npos)
        << out;
    EXPECT_EQ(readFile(page), "<html><head><title>T</title></head>\n<body class=\"main\">\n<!-- note -->\n"
                              "<p>Hello world, hello there</p>\n<script>var s = \"hello\";</script>\n</body></html>\n");
}

TEST(ConsoleApp, EditorKeysScriptTypesExtraKeysPlainTextAndLineBreaks) {
    ScratchDir dir("console");
    const fs::path page = dir / "home" / "Documents" / "Files" / "docs" / "page.html";
    writeFile(page, "<html>\n");
    std::string out = runScript(dir, "phone", "editor-keys.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // The keys show while the text is edited; typed text after the tag is in the text colour.
    EXPECT_NE(answerTo(out, "tap Keyboard").find("keys above the keyboard:\n  [tab]\n"), std::string::npos) << out;
    const std::string typed = answerTo(out, "show");
    EXPECT_NE(typed.find("  run 0,6 \"<html>\" colour #800000 font Courier 14\n"
                         "  run 6,1 \"$\" colour #000000 font Courier 14\n"
                         "  run 7,3 \"abc\" colour #000000 font Courier 14\n"),
              std::string::npos)
        << typed;
    EXPECT_EQ(answerTo(out, "tap hide").find("keys above the keyboard:"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "tap keys").find("keys above the keyboard:"), std::string::npos) << out;
    EXPECT_EQ(readFile(page), "<html>$abc\nx\n");
}

TEST(ConsoleApp, TabletKeyRowFollowsTheRotation) {
    ScratchDir dir("console");
    writeFile(dir / "home" / "Documents" / "Files" / "docs" / "page.html", "<html>\n");
    std::string out = runScript(dir, "tablet", "editor-keys-tablet.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // Portrait: the twelve keys; landscape: sixteen, with "(".
    EXPECT_EQ(answerTo(out, "tap text").find("  [(]\n"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "rotate landscape").find("  [(]\n"), std::string::npos) << out;
    EXPECT_EQ(answerTo(out, "rotate portrait").find("  [(]\n"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "tap <").find("text: \"<html><\n"), std::string::npos) << out;
}

TEST(ConsoleApp, EditorToolbarScriptColoursBehindTheOverlayReloadsTypesGoesToALineAndSaves) {
    ScratchDir dir("console");
    const fs::path page = dir / "home" / "Documents" / "Files" / "docs" / "page.html";
    // Long enough that its colouring is still running when the editor first shows.
    std::string rows;
    for (int i = 0; i < 12000; ++i) rows += "<div class=\"row\">row " + std::to_string(i) + "</div>\n";
    const std::string original = "<p>caf\xC3\xA9</p>\n<b>\n" + rows;
    writeFile(page, original);
    std::string out = runScript(dir, "phone", "editor-toolbar.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    AnswersInOrder answers(out);
    auto next = [&](const std::string& command) { return answers.next(command); };
    const std::string opened = next("tap Edit");
    EXPECT_NE(opened.find("toolbar: [Keyboard] [page.html] [Tools]\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("toolbar: [Find] [Encoding] [Go To Line] [Color]\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("text: \"processing...\""), std::string::npos) << opened;
    EXPECT_NE(opened.find("(busy)"), std::string::npos) << opened;
    EXPECT_EQ(next("wait colour #800000").find("(busy)"), std::string::npos) << out;
    // The UTF-8 "é" read as Windows-1252.
    EXPECT_NE(next("wait caf\xC3\x83\xC2\xA9").find("run 3,5 \"caf\xC3\x83\xC2\xA9\" colour #000000"), std::string::npos) << out;
    EXPECT_NE(next("tap Keyboard").find("\" (editing)\n"), std::string::npos) << out;
    EXPECT_EQ(next("tap Keyboard").find("(editing)"), std::string::npos) << out;
    EXPECT_NE(next("wait selection 24,3").find("selection 24,3 \"<b>\""), std::string::npos) << out;
    EXPECT_NE(next("tap Save").find("stack: Saved Files > docs\n"), std::string::npos) << out;
    // Written back in Windows-1252: "Ã©" are the bytes the file held.
    EXPECT_EQ(readFile(page), "<h1>Hi</h1>" + original);
}

// The tablet's editor closed with "Yes, Discard" flies away for half a second, still in sight,
// but takes nothing any more: its Save, tapped at once, is refused and the Saved File keeps its
// text; a swipe finds nothing of it to answer.
TEST(ConsoleApp, ATabletEditorClosingAfterADiscardTakesNoTapOrSwipe) {
    ScratchDir dir("console");
    const fs::path file = dir / "home" / "Documents" / "Files" / "n.txt";
    writeFile(file, "hello\n");
    const std::string out = runScript(dir, "tablet", "editor-discard-tablet.script");
    AnswersInOrder answers(out);
    auto next = [&](const std::string& command) { return answers.next(command); };
    EXPECT_NE(next("type DISCARDED").find("text: \"DISCARDEDhello\n\" (editing)"), std::string::npos) << out;
    const std::string closing = next("answer Yes, Discard");
    EXPECT_NE(closing.find("[Close File]"), std::string::npos) << closing;
    EXPECT_NE(closing.find("tabs: *Web View*"), std::string::npos) << closing;
    EXPECT_EQ(next("tap Save"), "> tap Save\nerror: \"Save\" did not respond") << out;
    EXPECT_EQ(next("swipe left"), "> swipe left\nerror: nothing answers a swipe left") << out;
    EXPECT_EQ(next("show").find("[Close File]"), std::string::npos) << out;
    EXPECT_EQ(readFile(file), "hello\n");
}

// A tablet tab's field outside its screen's view takes no typing once the tab closes: the
// browser's address field and the image editor's width field, each being edited as its tab
// closes, get neither the delete key nor Return (the browser loads nothing and "WebViewURL" stays
// the page it showed), while a field of the left pane keeps its editing through a close. The pages
// are served on loopback.
TEST(ConsoleApp, AClosingTabletTabTakesNoTypingOutsideItsViewAndTheLeftPaneKeepsItsField) {
    ScratchDir dir("console");
    writeFile(dir / "www" / "start.html", "<html><head><title>Start Page</title></head><body>start</body></html>");
    fs::copy_file(dir / "www" / "start.html", dir / "www" / "sk-help-ios.php");
    PythonHttpServer web(dir / "www");
    ASSERT_TRUE(web.started());
    const std::string host = "127.0.0.1:" + std::to_string(web.port());
    const fs::path files = dir / "home" / "Documents" / "Files";
    fs::create_directories(files);
    ASSERT_EQ(std::system(("/usr/bin/convert -size 40x30 xc:'#3366cc' '" + (files / "p.png").string() + "'").c_str()), 0);
    const std::string out = runTemplate(dir, "closing-tab-keyboard-tablet.script", {},
                                        "--device tablet --setting WebViewURL=" + web.url("/start.html") +
                                            " --setting WebHelpHost=" + host);
    AnswersInOrder answers(out);
    auto next = [&](const std::string& command) { return answers.next(command); };
    const std::string none = "error: no field is being edited";
    const std::string address = "{" + host + "/sk-help-ios.php?device=ipad} (editing)";
    EXPECT_NE(next("outside").find(address), std::string::npos) << out;
    EXPECT_EQ(next("backspace 1"), "> backspace 1\n" + none) << out;
    EXPECT_EQ(next("return"), "> return\n" + none) << out;
    EXPECT_NE(next("tap field 1").find("{40} (editing)"), std::string::npos) << out;
    EXPECT_EQ(next("backspace 1"), "> backspace 1\n" + none) << out;
    EXPECT_EQ(next("return"), "> return\n" + none) << out;
    EXPECT_NE(next("type Server = ab").find("1.1. {ab} (editing)"), std::string::npos) << out;
    EXPECT_NE(next("backspace 1").find("1.1. {a} (editing)"), std::string::npos) << out;
    EXPECT_NE(next("show").find("tabs: *Web View*\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("(busy)"), std::string::npos) << out;
    platform::UserDefaults settings(dir / "home/Library/Preferences/app.tidewater.Tidewater.plist");
    EXPECT_EQ(settings.stringForKey(kWebViewURLKey), web.url("/sk-help-ios.php?device=ipad"));
}

// A closed editor leaves nothing of its own in the window: a swipe on the list after it finds
// nothing to answer it (the sanitizer build reported the freed editor's swipe here) and the
// application runs on to the end; a second editor's swipes open and close its own panel.
TEST(ConsoleApp, SwipesAfterThePhoneEditorClosesReachNoEditor) {
    ScratchDir dir("console");
    const fs::path file = dir / "home" / "Documents" / "Files" / "n.txt";
    writeFile(file, "hello\n");
    const std::string out = runScript(dir, "phone", "editor-closed-swipe.script");
    AnswersInOrder answers(out);
    auto next = [&](const std::string& command) { return answers.next(command); };
    const std::string nothing = "error: nothing answers a swipe ";
    EXPECT_NE(next("tap Save").find("stack: Saved Files\n"), std::string::npos) << out;
    EXPECT_EQ(next("swipe left"), "> swipe left\n" + nothing + "left") << out;
    EXPECT_EQ(next("swipe right"), "> swipe right\n" + nothing + "right") << out;
    EXPECT_NE(next("swipe left").find("nav: [Cancel] \"n.txt\" [Tools]\n"), std::string::npos) << out;
    EXPECT_NE(next("swipe right").find("nav: [Cancel] \"n.txt\" [Save]\n"), std::string::npos) << out;
    EXPECT_NE(next("swipe left").find("-- Find & Replace --"), std::string::npos) << out;
    EXPECT_NE(next("tap Cancel").find("stack: Saved Files\n"), std::string::npos) << out;
    EXPECT_EQ(next("swipe left"), "> swipe left\n" + nothing + "left") << out;
    EXPECT_EQ(next("swipe right"), "> swipe right\n" + nothing + "right") << out;
    // The swipes' refusals are the script's only errors: the exit code says them, and the
    // application wrote nothing on its error output.
    const std::string shown = next("show");
    EXPECT_NE(shown.find("stack: Saved Files\n"), std::string::npos) << out;
    EXPECT_TRUE(shown.ends_with("\nrc=1\n--- stderr\n")) << out;
    EXPECT_EQ(readFile(file), "abchello\n");
}

TEST(ConsoleApp, TabletEditorKeepsTypedTextThroughAFontSizeChange) {
    ScratchDir dir("console");
    const fs::path page = dir / "home" / "Documents" / "Files" / "docs" / "page.html";
    writeFile(page, "<p>hello</p>\n");
    std::string out = runScript(dir, "tablet", "text-editor-tablet.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const std::string last = out.substr(out.rfind("> show\n"));
    // "Да!" typed at the start, "а!" selected, the dirty text coloured again in the huge size.
    EXPECT_NE(last.find("text: \"\xD0\x94\xD0\xB0!<p>hello</p>\n\""), std::string::npos) << last;
    EXPECT_NE(last.find("  selection 1,2 \"\xD0\xB0!\"\n"), std::string::npos) << last;
    EXPECT_NE(last.find("font Courier 22"), std::string::npos) << last;
    EXPECT_EQ(readFile(page), "<p>hello</p>\n");
}

TEST(ConsoleApp, DocumentViewerScriptsShowAPictureStepToTheNextAndClose) {
    struct Case {
        const char* device;
        const char* script;
        const char* close;
        std::vector<std::string> first, stepped, closed;
    };
    const Case cases[] = {
        {"phone", "document-viewer.script", "Done",
         {"nav: [Done] \"a.png\" [Save]\na.png\n1 / 2\n[Previous Image] (off)\n[Next Image]\n"},
         {"b.png\n2 / 2\n[Previous Image]\n[Next Image] (off)\n"},
         {"stack: Saved Files > pics\n"}},
        {"tablet", "document-viewer-tablet.script", "Close",
         {"toolbar: [Resize Screen] [Close] [a.png] [Previous Image (off)] [1 / 2] [Next Image] [Save]\n"
          "tabs: *a.png* | Web View\n"},
         {"toolbar: [Resize Screen] [Close] [b.png] [Previous Image] [2 / 2] [Next Image (off)] [Save]\n"
          "tabs: *b.png* | Web View\n"},
         {"tabs: *Web View*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        ScratchDir dir("console");
        const fs::path pics = dir / "home" / "Documents" / "Files" / "pics";
        fs::create_directories(pics);
        for (const char* name : {"a.png", "b.png"})
            commandOutput("convert -size 40x30 xc:'#3366cc' '" + (pics / name).string() + "'");
        writeFile(pics / "notes.txt", "not a picture");
        std::string out = runScript(dir, c.device, c.script);
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        const auto view = out.find("> tap View");
        const auto next = out.find("> tap Next Image");
        const auto close = out.find(std::string("> tap ") + c.close + "\n");
        ASSERT_TRUE(view != std::string::npos && next != std::string::npos && close != std::string::npos) << out;
        // The two pictures of the folder in table order; the text file is not among them.
        const std::string first = out.substr(view, next - view), stepped = out.substr(next, close - next);
        const std::string closed = out.substr(out.rfind("> show\n"));
        EXPECT_NE(first.find("web: \"a.png\" <file://" + (pics / "a.png").string() + ">"), std::string::npos) << out;
        EXPECT_NE(first.find("== alert \"Saving to Photo Library\""), std::string::npos) << out;
        EXPECT_NE(stepped.find("web: \"b.png\" <file://" + (pics / "b.png").string() + ">"), std::string::npos) << out;
        for (const auto& part : c.first) EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << out;
        for (const auto& part : c.stepped) EXPECT_NE(stepped.find(part), std::string::npos) << part << "\n" << out;
        for (const auto& part : c.closed) EXPECT_NE(closed.find(part), std::string::npos) << part << "\n" << out;
        EXPECT_EQ(closed.find("web: \"b.png\""), std::string::npos) << out;
        // Saved Files are never deleted by the viewer.
        EXPECT_TRUE(fs::exists(pics / "a.png"));
        EXPECT_TRUE(fs::exists(pics / "b.png"));
    }
}

TEST(ConsoleApp, OpenedFileLandsInSavedFilesOnDisk) {
    ScratchDir dir("console");
    writeFile(dir / "handed over.txt", "from outside");
    std::string out = runTemplate(dir, "open-file.script", {{"FILE", (dir / "handed over.txt").string()}});
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(out.find("*Saved Files*"), std::string::npos) << out;
    EXPECT_EQ(readFile(dir / "home" / "Documents" / "Files" / "handed over.txt"), "from outside");
    EXPECT_EQ(readFile(dir / "handed over.txt"), "from outside");
    EXPECT_TRUE(fs::is_empty(dir / "home" / "Documents" / "Inbox"));
}

// A start with a crash to report, a viewed file to continue and a transfer database of random
// bytes: the crash report is in front of the question, and the database is told in SQLite's words.
TEST(ConsoleApp, StartUpReportsTheCrashBeforeTheContinueQuestionAndAnUnreadableQueue) {
    ScratchDir dir("console");
    runScript(dir, "phone", "phone-tabs.script");  // installs
    const fs::path documents = dir / "home" / "Documents";
    for (const char* leftover : {"bookmarks.sql-wal", "bookmarks.sql-shm"}) fs::remove(documents / leftover);
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    writeFile(documents / "bookmarks.sql", noise);
    writeFile(dir / "report.pdf", "%PDF-1.4");
    const std::string out = runTemplate(dir, "startup-reports.script", {},
                                        "--device phone --setting ImgEdit-EditingNow=1 --setting "
                                        "ImgEdit-EditingSize=10485760 --setting 'ViewingFile=" +
                                            (dir / "report.pdf").string() + "'");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const auto crash = out.find("Crashed Editing Image"), question = out.find("Continue Viewing File?"),
               queue = out.find("Failed to open database with message 'file is not a database'.");
    ASSERT_NE(crash, std::string::npos) << out;
    ASSERT_NE(question, std::string::npos) << out;
    ASSERT_NE(queue, std::string::npos) << out;
    EXPECT_LT(crash, question) << out;
    EXPECT_TRUE(fs::exists(dir / "report.pdf"));  // only the temporary copies go
}

// A queue row crafted to name a Saved File as its partial file: deleting the row on the Transfers
// screen removes the row and nothing else.
TEST(ConsoleApp, DeletingAQueueRowLeavesTheFileItsPartialFileColumnNames) {
    ScratchDir dir("console");
    runScript(dir, "phone", "phone-tabs.script");  // installs
    const fs::path documents = dir / "home" / "Documents";
    writeFile(documents / "Files" / "thesis.txt", "three years of work");
    // A port nothing answers on: the job fails at once if it starts before the delete.
    commandOutput("sqlite3 '" + (documents / "bookmarks.sql").string() +
                  "' \"INSERT INTO batchlist (action, filename, path, server, port, user, localpath, protocol, partfile) "
                  "VALUES ('30', 'big.bin', '/pub', '127.0.0.1', 1, 'u', '/Files/in', 'sftp', '" +
                  (documents / "Files" / "thesis.txt").string() + "')\"");
    const std::string out = runScript(dir, "phone", "queue-delete-crafted-partial.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "tap Edit").find("big.bin"), std::string::npos) << out;
    EXPECT_EQ(answerTo(out, "show").find("big.bin"), std::string::npos) << out;
    EXPECT_EQ(readFile(documents / "Files" / "thesis.txt"), "three years of work");
    EXPECT_EQ(commandOutput("sqlite3 '" + (documents / "bookmarks.sql").string() + "' 'SELECT count(*) FROM batchlist'"),
              "0\n");
}

// The start-up questions of a tablet wait for its lock: none is shown or answered beneath it, and
// the record of the file being edited stays until the person answers.
TEST(ConsoleApp, TabletStartUpQuestionsComeAfterTheLockUnanswered) {
    ScratchDir dir("console");
    runScript(dir, "tablet", "phone-tabs.script");
    platform::Keychain::configure(Console::keychainFolderFor(dir / "home"));
    KeychainWrapper().setObject(std::string("pw"), kSecValueData);
    writeFile(dir / "edited.txt", "text");  // the edit's copy
    const std::string out = runTemplate(dir, "startup-questions-locked.script", {},
                                        "--device tablet --setting ImgEdit-EditingNow=1 --setting TabIndexMax=1 "
                                        "--setting 0-IndexIsUsed=1 --setting 0-EditingFTPFile=" +
                                            (dir / "edited.txt").string());
    const std::string locked = answerTo(out, "show"), refused = answerTo(out, "answer OK");
    EXPECT_NE(locked.find("Password Locked!"), std::string::npos) << out;
    EXPECT_EQ(locked.find("Crashed Editing Image"), std::string::npos) << out;
    EXPECT_NE(refused.find("error: \"Password Locked!\" covers the application"), std::string::npos) << out;
    const auto unlocked = out.find("> type Password = pw");
    ASSERT_NE(unlocked, std::string::npos) << out;
    const auto crash = out.find("== alert \"Crashed Editing Image\"", unlocked),
               question = out.find("== alert \"Continue Editing?\": 1 File(s) were being edited", unlocked);
    ASSERT_NE(crash, std::string::npos) << out;
    ASSERT_NE(question, std::string::npos) << out;
    EXPECT_LT(crash, question) << out;
}

TEST(ConsoleApp, LockCoversTheWindowAtStartUntilTheRightPassword) {
    ScratchDir dir("console");
    // The first run installs; then a lock password is set in that home's keychain.
    runScript(dir, "phone", "phone-tabs.script");
    platform::Keychain::configure(Console::keychainFolderFor(dir / "home"));
    KeychainWrapper().setObject(std::string("pw"), kSecValueData);
    std::string out = runTemplate(dir, "startup-lock.script", {});
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    auto wrong = out.find("> type Password = wrong"), right = out.find("> type Password = pw");
    ASSERT_NE(wrong, std::string::npos) << out;
    ASSERT_NE(right, std::string::npos) << out;
    EXPECT_NE(out.find("Password Locked!", wrong), std::string::npos) << "a wrong password keeps the lock\n" << out;
    auto afterRight = out.substr(out.find("> tab Saved Files"));
    EXPECT_EQ(afterRight.find("Password Locked!"), std::string::npos) << afterRight;
    EXPECT_NE(afterRight.find("*Saved Files*"), std::string::npos) << afterRight;
}

TEST(ConsoleApp, SharingServersServeCurlAndLftpUntilResign) {
    if (commandOutput("command -v curl").empty() || commandOutput("command -v lftp").empty())
        GTEST_SKIP() << "curl and lftp are needed";
    ScratchDir dir("console");
    auto [web, ftp] = freePorts();
    std::string home = (dir / "home").string(), in = (dir / "in").string(), out = (dir / "out").string();
    std::string err = (dir / "err").string();
    fs::create_directories(dir / "home" / "Documents" / "Files");
    writeFile(dir / "home" / "Documents" / "Files" / "shared.txt", "shared");
    std::string w = std::to_string(web), f = std::to_string(ftp);
    // The application reads commands from a fifo this shell holds open; the clients run between.
    std::string result = commandOutput(
        "mkfifo '" + in + "'; " + std::string(TW_APP_BINARY) + " --home '" + home + "' --sharing-ports " + w + "," + f +
        " --setting WebServer=1 --setting FTPServer=1 <'" + in + "' >'" + out + "' 2>'" + err + "' & pid=$!; exec 3>'" + in +
        "'; for i in $(seq 300); do curl -s -o /dev/null http://127.0.0.1:" + w + "/ && break; sleep 0.1; done; " +
        "echo web: $(curl -sS --max-time 10 http://127.0.0.1:" + w + "/ | grep -c shared.txt); " +
        "echo ftp: $(timeout 30 lftp -e 'set net:max-retries 1; cls -1; quit' -u anyone,x -p " + f +
        " 127.0.0.1 2>&1); echo resign >&3; sleep 0.5; " +
        "curl -sS --max-time 5 -o /dev/null http://127.0.0.1:" + w + "/ 2>/dev/null; echo web after resign: $?; " +
        "curl -sS --max-time 5 -o /dev/null ftp://127.0.0.1:" + f + "/ 2>/dev/null; echo ftp after resign: $?; " +
        "echo quit >&3; exec 3>&-; wait $pid; echo rc=$?");
    EXPECT_NE(result.find("web: 1\n"), std::string::npos) << result;
    EXPECT_NE(result.find("ftp: About-Saved-Files.rtf shared.txt\n"), std::string::npos) << result;
    EXPECT_NE(result.find("web after resign: 7\n"), std::string::npos) << result;  // refused
    EXPECT_NE(result.find("ftp after resign: 7\n"), std::string::npos) << result;
    EXPECT_NE(result.find("rc=0"), std::string::npos) << result;
    EXPECT_EQ(sanitizerReport(readFile(err)), "");
}

TEST(Console, ParsesSharingPortsAndSettings) {
    std::string error;
    auto options = Console::parse({"--sharing-ports", "8081,2122", "--setting", "WebServer=1", "--setting", "A=b=c"}, &error);
    ASSERT_TRUE(options) << error;
    ASSERT_TRUE(options->sharingPorts);
    EXPECT_EQ(options->sharingPorts->web, 8081);
    EXPECT_EQ(options->sharingPorts->ftp, 2122);
    EXPECT_EQ(options->settings, (std::vector<std::pair<std::string, std::string>>{{"WebServer", "1"}, {"A", "b=c"}}));
    for (std::vector<std::string> bad : {std::vector<std::string>{"--sharing-ports", "8080"},
                                         {"--sharing-ports", "70000,1"},
                                         {"--sharing-ports", "a,b"},
                                         {"--setting", "=x"},
                                         {"--setting", "novalue"}})
        EXPECT_FALSE(Console::parse(bad, &error)) << bad[1];
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

TEST(ConsoleApp, ErrorsNameWhatIsInFrontAndAClosedMenuIsGoneFromEveryTab) {
    ScratchDir dir("console");
    writeFile(dir / "home" / "Documents" / "Files" / "notes.txt", "notes\n");
    const std::string out = runScript(dir, "phone", "console-truth.script");
    EXPECT_EQ(answerTo(out, "tab Settings"),
              "> tab Settings\nerror: an alert is open (\"Welcome\", offering [Skip] [Tutorial]: answer BUTTON); "
              "tab \"Settings\" is behind it");
    const auto menu = out.find("> tap notes.txt Menu\n");
    ASSERT_NE(menu, std::string::npos) << out;
    const std::string opened = answerTo(out.substr(menu), "tap notes.txt Menu");
    EXPECT_NE(opened.find("== menu\nFile: notes.txt\n[Delete]\n"), std::string::npos) << opened;
    const std::string refused = answerTo(out.substr(menu), "tab Settings");
    EXPECT_NE(refused.find("error: a menu is open (\"File: notes.txt\", offering [Delete] [Upload] [Email] [Rename] [Move] "
                           "[Copy] [Open In...] [Add to\\nZIP File] [Cancel]: tap one); tab \"Settings\" is behind it"),
              std::string::npos)
        << refused;
    // Closed, the menu shows on no tab.
    const std::string closed = out.substr(out.find("> tap Cancel\n"), out.find("> tap row 99\n") - out.find("> tap Cancel\n"));
    EXPECT_EQ(closed.find("File: notes.txt"), std::string::npos) << closed;
    EXPECT_EQ(closed.find("== menu"), std::string::npos) << closed;
    EXPECT_NE(closed.find("tabs: FTP | Saved Files | Web View | Transfers | *Settings*"), std::string::npos) << closed;
    EXPECT_NE(answerTo(out, "tap row 99").find("error: no row 99: the rows shown are row 1.1 to row 8.3"), std::string::npos)
        << out;
    // Help names the console's own verbs beside the driver's, each with an example.
    const std::string help = answerTo(out, "help");
    for (const char* form : {"  wait TEXT ", "  open FILE ", "  open URL ", "  shake ", "  keyboard hardware|software ",
                             "  quit ", "  help ", "  tap row N button ", "  longpress image N ", "  pick cancel "})
        EXPECT_NE(help.find(form), std::string::npos) << form << "\n" << help;
    EXPECT_NE(help.find("e.g. wait readme.txt"), std::string::npos) << help;
    // The README's console section lists every form help lists.
    std::string readme = readFile(fs::path(TW_TESTS_DIR) / ".." / "README.md");
    for (auto at = readme.find("\\|"); at != std::string::npos; at = readme.find("\\|", at)) readme.erase(at, 1);
    std::istringstream lines(help);
    int forms = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) != 0) continue;
        const std::string form = line.substr(2, line.find("  ", 2) - 2);
        ++forms;
        EXPECT_NE(readme.find("| `" + form + "` |"), std::string::npos) << form;
    }
    EXPECT_GT(forms, 0) << help;
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// A name from outside holding control characters never reaches the terminal raw: the row, its
// menu and the transfer log show it escaped, and the row is still tapped by what is printed.
TEST(ConsoleApp, ControlCharactersInNamesPrintEscaped) {
    ScratchDir dir("console");
    const std::string hostile = "evil\x1b]0;owned\x07\x1b[2J\nname.txt";
    writeFile(dir / "home" / "Documents" / "Files" / hostile, "x");
    writeFile(dir / "home" / "tmp" / "Tidewater.log", ">>> RETR " + hostile + "\r\n150 Opening\r\n");
    const std::string out = runScript(dir, "phone", "control-characters.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    for (char c : {'\x1b', '\x07'}) EXPECT_EQ(out.find(c), std::string::npos) << static_cast<int>(c) << "\n" << out;
    const std::string escaped = "evil\\033]0;owned\\a\\033[2J";
    // The row and the menu's title are one line each; the log keeps its lines.
    EXPECT_NE(answerTo(out, "tab Saved Files").find("  3. " + escaped + "\\nname.txt | 1 B | "), std::string::npos) << out;
    EXPECT_NE(out.find("== menu\nFile: " + escaped + "\\nname.txt\n"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "tap Log").find(">>> RETR " + escaped + "\nname.txt\r\n150 Opening"), std::string::npos) << out;
}

// Two names that would print alike (a backslash, then "033"; an escape character) print apart,
// a backslash doubled, and a line break in a name cannot print as another row: each is one
// line, tapped by what is printed.
TEST(ConsoleApp, NamesThatWouldPrintAlikeOrAsAnotherRowPrintEscaped) {
    ScratchDir dir("console");
    const fs::path files = dir / "home" / "Documents" / "Files";
    writeFile(files / "x\\033y.txt", "backslash");
    writeFile(files / "x\x1by.txt", "escape");
    writeFile(files / "a.txt\n  9. forged.txt | 1 B", "forged");
    const std::string out = runScript(dir, "phone", "names-escaped.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    const std::string list = answerTo(out, "tab Saved Files");
    EXPECT_NE(list.find(". x\\\\033y.txt | 9 B | "), std::string::npos) << list;
    EXPECT_NE(list.find(". x\\033y.txt | 6 B | "), std::string::npos) << list;
    EXPECT_NE(list.find(". a.txt\\n  9. forged.txt | 1 B | 6 B | "), std::string::npos) << list;
    EXPECT_EQ(out.find("\n  9. forged.txt"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "tap x\\\\033y.txt Menu").find("== menu\nFile: x\\\\033y.txt\n"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "tap x\\033y.txt Menu").find("== menu\nFile: x\\033y.txt\n"), std::string::npos) << out;
    EXPECT_NE(answerTo(out, "tap a.txt\\n  9. forged.txt | 1 B Menu").find("== menu\nFile: a.txt\\n  9. forged.txt | 1 B\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// Download mode shows on the bar as it is when the Web View comes back (after another tab on the
// phone, after a picture's file tab on the tablet), and a picture the viewer cannot show gets the
// error page with no Save on offer.
TEST(ConsoleApp, DownloadModeShowsAsItIsAndAPictureItCannotShowGetsTheErrorPage) {
    struct Case {
        const char* device;
        const char* script;
        const char* close;
        const char* noSave;  // how the viewer's Save is not offered
    };
    const Case cases[] = {
        {"phone", "download-mode-viewer.script", "tap Done", "nav: [Done] \"broken.png\"\n"},
        {"tablet", "download-mode-viewer-tablet.script", "advance 1", "[broken.png] [Save (off)]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        ScratchDir dir("console");
        std::string noise(3000, '\0');
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
        writeFile(dir / "home" / "Documents" / "Files" / "broken.png", noise);
        const std::string out = runScript(dir, c.device, c.script);
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        const std::string viewed = answerTo(out, "tap View");
        EXPECT_NE(viewed.find("| Sorry, there was an error or your"), std::string::npos) << viewed;
        EXPECT_NE(viewed.find(c.noSave), std::string::npos) << viewed;
        EXPECT_EQ(viewed.find("== alert \"Saving to Photo Library\""), std::string::npos) << viewed;
        // Every time the Web View shows again, the mode as it is.
        std::vector<std::string> shownAgain;
        if (c.device == std::string("phone")) {
            shownAgain.push_back(answerTo(out.substr(out.find("> tab Transfers\n")), "tab Web View"));
            shownAgain.push_back(out.substr(out.rfind("> tab Web View\n")));
        } else {
            shownAgain.push_back(answerTo(out, c.close));
        }
        for (const auto& again : shownAgain) {
            EXPECT_NE(again.find("\"Web View\" [Download On]"), std::string::npos) << again;
            EXPECT_EQ(again.find("\"Web View\" [Download]"), std::string::npos) << again;
        }
    }
}

}  // namespace
}  // namespace tw::test
