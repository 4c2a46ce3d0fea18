#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ShellPeerFixture.h"
#include "_SharedCode/SettingsKeys.h"
#include "protocols/FTPTextCodec.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// A server file opened from the remote browser, edited and saved back, the way a person does it:
// through the connect screen, the browser's Edit item, the editor's Save and its question.
class EditorRoundTripPeer : public ShellPeerTest {
protected:
    // Waits for the editor to show the text, types in front of it and saves with "Save".
    void typeAndSave(const std::string& shown, const std::string& typed) {
        ASSERT_TRUE(settled([&] { return editor() && editor()->theText() && editor()->theText()->text() == shown; }))
            << driver.render();
        editor()->theText()->setSelectedRange16({0, 0});
        ASSERT_TRUE(driver.type("field 1", typed)) << driver.lastError();
        // A phone's Save is on the navigation bar, a tablet's on the file tab's own toolbar.
        ASSERT_TRUE(driver.tap("Save")) << driver.lastError() << driver.render();
        ASSERT_TRUE(driver.answer("Save")) << driver.render();
    }
    // Opens each file in a tablet file tab of its own, types in it, and ends the application with
    // the edits going on.
    void editInTabletTabsAndTerminate(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, text] : files) folder.put(name, text);
        reinstall();
        platform::UserDefaults::standard().setObject("1", kTutorialPromptKey);
        platform::UserDefaults::standard().setObject("1", kSavePasswordsKey);
        start(true);
        connect(Kind::ftp, files.back().first);
        for (const auto& [name, text] : files) {
            ASSERT_TRUE(driver.tap(name)) << driver.lastError();
            ASSERT_TRUE(driver.tap("Edit")) << driver.render();
            ASSERT_TRUE(settled([&] { return editorOf(name) && editorOf(name)->theText()->text() == text; }))
                << driver.render();
            ASSERT_TRUE(driver.type("field 1", "x")) << driver.lastError();
        }
        ASSERT_TRUE(driver.lifecycle("terminate"));
        ASSERT_EQ(platform::UserDefaults::standard().stringForKey("1-IndexIsUsed"), "1");
    }
    // The tablet's file tab editing a file of that name.
    EditFileView* editorOf(const std::string& name) {
        for (const auto& entry : delegate->splitRightControllers()) {
            platform::UIViewController* screen = entry.get();
            if (auto* reveal = dynamic_cast<MyRevealViewController*>(screen)) screen = reveal->topViewController();
            if (auto* found = dynamic_cast<EditFileView*>(screen); found && found->textFileName_ == name && found->theText())
                return found;
        }
        return nullptr;
    }
    bool serverFileIs(const std::string& name, const std::string& bytes) {
        return settled([&] { return fs::exists(folder.path / name) && readFile(folder.path / name) == bytes; }, 60);
    }
    // The file as curl fetches it over FTP (TLS required when asked).
    std::string curlFetch(int ftpPort, const std::string& name, bool tls) {
        return commandOutput(std::string("curl -s ") + (tls ? "--ssl-reqd -k " : "") + "--user '" +
                             requirePeerSetting("PEER_USER") + ":" + requirePeerSetting("PEER_PASSWORD") +
                             "' ftp://127.0.0.1:" + std::to_string(ftpPort) + "/" + folderName() + "/" + name);
    }
    bool sftpFetchEquals(const std::string& name, const std::string& bytes) {
        ScratchDir local("sftp-get");
        return sftpGet(folderName() + "/" + name, local / "fetched") && readFile(local / "fetched") == bytes;
    }
    // The vsftpd instance's protocol log: what the client sent.
    static std::string serverLog(const std::string& instance) {
        return readFile(fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / (instance + ".log"));
    }
};

TEST_F(EditorRoundTripPeer, EditedServerFileGoesBackUnderATemporaryNameOverFTPAndTLS) {
    struct Case {
        Kind kind;
        const char* file;
        const char* log;  // the vsftpd instance
    };
    const Case cases[] = {{Kind::ftp, "page-ftp.html", "main"}, {Kind::ftps, "page-tls.html", "tlsforced"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        folder.put(c.file, "<p>old</p>\n");
        start(false);
        connect(c.kind, c.file);
        ASSERT_TRUE(driver.tap(c.file)) << driver.lastError();
        ASSERT_TRUE(driver.tap("Edit")) << driver.render();
        typeAndSave("<p>old</p>\n", "<h1>new</h1>");
        const std::string edited = "<h1>new</h1><p>old</p>\n";
        ASSERT_TRUE(serverFileIs(c.file, edited)) << driver.render();
        EXPECT_EQ(curlFetch(port(c.kind), c.file, c.kind == Kind::ftps), edited);
        const std::string base = std::string(c.file).substr(0, std::string(c.file).rfind('.'));
        const std::string log = serverLog(c.log);
        EXPECT_NE(log.find("\"STOR " + base + ".upload.html\""), std::string::npos) << log;
        EXPECT_NE(log.find("\"RNFR " + base + ".upload.html\""), std::string::npos) << log;
        EXPECT_NE(log.find("\"RNTO " + std::string(c.file) + "\""), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(folder.path / (base + ".upload.html")));
        // The editor stays open after "Save"; its Cancel closes it without a question.
        ASSERT_TRUE(editor());
        EXPECT_FALSE(editor()->dirty());
        ASSERT_TRUE(driver.tap("Cancel")) << driver.lastError();
        ASSERT_TRUE(settled([&] { return !editor(); }));
    }
}

TEST_F(EditorRoundTripPeer, EditedServerFileGoesBackOverSFTP) {
    folder.put("app.js", "var a = 1;\n");
    start(false);
    connect(Kind::sftp, "app.js");
    ASSERT_TRUE(driver.tap("app.js")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Edit")) << driver.render();
    typeAndSave("var a = 1;\n", "var b = 2;\n");
    const std::string edited = "var b = 2;\nvar a = 1;\n";
    ASSERT_TRUE(serverFileIs("app.js", edited)) << driver.render();
    EXPECT_TRUE(sftpFetchEquals("app.js", edited));
    EXPECT_FALSE(fs::exists(folder.path / "app.upload.js"));
}

// A name with more dots than a plain one is saved back into itself: only the edited file changes,
// its neighbour (the name the editor would reach by cutting an ending) keeps its bytes, the
// previous text is kept under the backup name (name.old.ext) and no temporary name is left.
TEST_F(EditorRoundTripPeer, ANameWithDotsIsSavedBackIntoItselfOverFTPAndSFTP) {
    struct Case {
        Kind kind;
        const char* file;
        const char* neighbour;
        const char* backup;
    };
    const Case cases[] = {
        {Kind::ftp, "cfg.old", "cfg", "cfg.old.old"},          {Kind::ftp, "notes.upload", "notes", "notes.old.upload"},
        {Kind::ftp, "a.b.txt", "a.txt", "a.b.old.txt"},        {Kind::sftp, "cfg.old", "cfg", "cfg.old.old"},
        {Kind::sftp, "notes.upload", "notes", "notes.old.upload"}, {Kind::sftp, "a.b.txt", "a.txt", "a.b.old.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.kind == Kind::sftp ? " sftp" : " ftp"));
        for (const auto& entry : fs::directory_iterator(folder.path)) fs::remove_all(entry.path());
        folder.put(c.file, "OLD VERSION\n");
        folder.put(c.neighbour, "NEIGHBOUR\n");
        reinstall();  // the FTP tab is named after the last protocol used
        platform::UserDefaults::standard().setObject("1", kTutorialPromptKey);
        start(false);
        connect(c.kind, c.file);
        ASSERT_TRUE(driver.tap(c.file)) << driver.lastError();
        ASSERT_TRUE(driver.tap("Edit")) << driver.render();
        ASSERT_TRUE(settled([&] { return editor() && editor()->textFileName_ == c.file; })) << driver.render();
        typeAndSave("OLD VERSION\n", "EDIT ");
        ASSERT_TRUE(serverFileIs(c.file, "EDIT OLD VERSION\n")) << driver.render();
        ASSERT_TRUE(settled([&] { return std::distance(fs::directory_iterator(folder.path), {}) == 3; }, 30));
        EXPECT_EQ(readFile(folder.path / c.neighbour), "NEIGHBOUR\n");
        EXPECT_EQ(readFile(folder.path / c.backup), "OLD VERSION\n");
        ASSERT_TRUE(driver.tap("Cancel")) << driver.lastError();
        ASSERT_TRUE(settled([&] { return !editor(); }));
    }
}

// A name or a folder vsftpd lists in UTF-8 or in ISO Latin 1 (it announces no UTF8), its edit
// continued after a restart, on a phone (which reconnects to the recorded folder) and a tablet
// (which reopens the file tab): the folder is entered and the save goes into the listed file,
// under the bytes the server listed, never a look-alike.
TEST_F(EditorRoundTripPeer, AContinuedEditOfANameListedInUTF8IsSavedIntoTheListedFile) {
    struct Case {
        const char* name;
        bool tablet;
        std::string subfolder;  // "" for the login's folder; as shown
        std::string file;
        std::string backup;
        bool latin1Folder = false, latin1File = false;  // the server holds these in ISO Latin 1
        Kind kind = Kind::ftp;  // over SFTP "SFTPEncoding" names ISO Latin 1
    };
    const Case cases[] = {
        {"phone, a name listed in UTF-8", false, "", "r\xC3\xA9sum\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9.old.txt"},
        {"phone, a folder listed in UTF-8", false, "d\xC3\xBC", "plain.txt", "plain.old.txt"},
        {"tablet, a folder listed in UTF-8", true, "t\xC3\xA4", "plain.txt", "plain.old.txt"},
        {"phone, a name in Latin 1", false, "", "na\xC3\xAFve.txt", "na\xC3\xAFve.old.txt", false, true},
        {"tablet, a name in Latin 1", true, "", "\xC3\xBC" "ber.txt", "\xC3\xBC" "ber.old.txt", false, true},
        {"phone, a Latin 1 name in a Latin 1 folder", false, "l\xC3\xA4", "\xC3\xA0.txt", "\xC3\xA0.old.txt", true, true},
        {"phone, a Latin 1 name in a folder listed in UTF-8", false, "m\xC3\xA9", "\xC3\xA9t\xC3\xA9.txt",
         "\xC3\xA9t\xC3\xA9.old.txt", false, true},
        {"tablet, a UTF-8 name in a Latin 1 folder", true, "n\xC3\xB6", "\xC3\xA9t\xC3\xA9.txt",
         "\xC3\xA9t\xC3\xA9.old.txt", true, false},
        {"phone, SFTP, a name in Latin 1", false, "", "cr\xC3\xA8me.txt", "cr\xC3\xA8me.old.txt", false, true,
         Kind::sftp},
        {"tablet, SFTP, a Latin 1 name in a Latin 1 folder", true, "s\xC3\xB6", "\xC3\xA7" "a.txt",
         "\xC3\xA7" "a.old.txt", true, true, Kind::sftp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = [](bool latin1, const std::string& shown) {
            return latin1 ? FTPTextCodec::encode(shown, "ISO-8859-1").value() : shown;
        };
        const fs::path place = c.subfolder.empty() ? folder.path : folder.path / stored(c.latin1Folder, c.subfolder);
        if (!c.subfolder.empty()) {
            fs::create_directories(place);
            PeerFolder::giveToPeerUser(place);
        }
        const std::string file = stored(c.latin1File, c.file);
        const std::string path = c.subfolder.empty() ? file : stored(c.latin1Folder, c.subfolder) + "/" + file;
        folder.put(path, "one\n");
        const auto entries = [&] { return std::distance(fs::directory_iterator(place), {}); };
        const auto before = entries();
        reinstall();
        platform::UserDefaults::standard().setObject("1", kTutorialPromptKey);
        platform::UserDefaults::standard().setObject("1", kSavePasswordsKey);
        if (c.kind == Kind::sftp) platform::UserDefaults::standard().setObject("5", kSFTPEncodingKey);
        start(c.tablet);
        connect(c.kind, c.subfolder.empty() ? c.file : c.subfolder);
        if (!c.subfolder.empty()) {
            ASSERT_TRUE(driver.tap(c.subfolder)) << driver.lastError();
            ASSERT_TRUE(shows(c.file)) << driver.render();
        }
        ASSERT_TRUE(driver.tap(c.file)) << driver.lastError();
        ASSERT_TRUE(driver.tap("Edit")) << driver.render();
        ASSERT_TRUE(settled([&] { return editor() && editor()->theText() && editor()->theText()->text() == "one\n"; }))
            << driver.render();
        ASSERT_TRUE(driver.type("field 1", "x")) << driver.lastError();
        ASSERT_TRUE(driver.lifecycle("terminate"));
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey("0-EditingFileName"), c.file);

        start(c.tablet);
        ASSERT_TRUE(shows(c.tablet ? "Continue Editing?" : "Continue Editing File?")) << driver.render();
        ASSERT_TRUE(driver.answer(c.tablet ? "Edit File(s)" : "Edit File")) << driver.render();
        typeAndSave("one\n", "two ");
        ASSERT_TRUE(serverFileIs(path, "two one\n")) << driver.render();
        // Beside it only its backup, under the listed name's bytes too.
        ASSERT_TRUE(settled([&] { return entries() == before + 1; }, 30));
        EXPECT_EQ(readFile(place / stored(c.latin1File, c.backup)), "one\n");
    }
}

// After a restart the restored editor has no connection of its own: its upload must log in
// over TLS, which this server demands. With "0-EditingProtocol" gone (a record of an older
// version), the connect screen's saved protocol says TLS.
TEST_F(EditorRoundTripPeer, RestoredEditorUploadsOverTLSAfterARestart) {
    struct Case {
        const char* name;
        bool tablet;
        bool forgetRecordedProtocol;
    };
    const Case cases[] = {
        {"tablet", true, false},
        {"tablet, no recorded protocol", true, true},
        {"phone", false, false},
    };
    const int tlsPort = port(Kind::ftps);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("restored-") + (c.tablet ? "tablet" : "phone") +
                                 (c.forgetRecordedProtocol ? "-old" : "") + ".css";
        folder.put(file, "a{}\n");
        reinstall();
        platform::UserDefaults::standard().setObject("1", kTutorialPromptKey);
        platform::UserDefaults::standard().setObject("1", kSavePasswordsKey);
        start(c.tablet);
        connect(Kind::ftps, file);
        ASSERT_TRUE(driver.tap(file)) << driver.lastError();
        ASSERT_TRUE(driver.tap("Edit")) << driver.render();
        ASSERT_TRUE(settled([&] { return editor() && editor()->theText() && editor()->theText()->text() == "a{}\n"; }))
            << driver.render();
        ASSERT_TRUE(driver.type("field 1", "b{}")) << driver.lastError();
        // The application goes away with the edit unsaved.
        ASSERT_TRUE(driver.lifecycle("terminate"));
        const auto& store = platform::UserDefaults::standard();
        ASSERT_EQ(store.stringForKey("0-EditingFileName"), file);
        EXPECT_EQ(store.stringForKey("0-EditingProtocol"), "ftps");
        if (c.forgetRecordedProtocol) platform::UserDefaults::standard().setObject("", "0-EditingProtocol");

        // The next start offers to continue; the restored editor shows the downloaded copy.
        start(c.tablet);
        ASSERT_TRUE(shows(c.tablet ? "Continue Editing?" : "Continue Editing File?")) << driver.render();
        ASSERT_TRUE(driver.answer(c.tablet ? "Edit File(s)" : "Edit File")) << driver.render();
        typeAndSave("a{}\n", "c{}");
        ASSERT_TRUE(serverFileIs(file, "c{}a{}\n")) << driver.render();
        EXPECT_EQ(curlFetch(tlsPort, file, true), "c{}a{}\n");
    }
}

// A tablet's two edits cut by the application's end both come back after a restart: every slot
// the question counts reopens in a file tab of its own, though showing the first tab renumbers
// the slots.
TEST_F(EditorRoundTripPeer, ATabletRestartContinuesEveryEdit) {
    const std::vector<std::pair<std::string, std::string>> files = {{"first.css", "a{}\n"}, {"second.css", "b{}\n"}};
    editInTabletTabsAndTerminate(files);

    start(true);
    ASSERT_TRUE(shows("2 File(s) were being edited")) << driver.render();
    ASSERT_TRUE(driver.answer("Edit File(s)")) << driver.render();
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(settled([&] { return editorOf(name) && editorOf(name)->theText()->text() == text; })) << driver.render();
    }
}

// An edit whose copy is gone by the restart (removed by another program) is neither counted nor
// reopened, as on the phone: an empty text saved from it would go over the server's file.
TEST_F(EditorRoundTripPeer, ATabletRestartLeavesOutAnEditWhoseCopyIsGone) {
    editInTabletTabsAndTerminate({{"first.css", "a{}\n"}, {"second.css", "b{}\n"}});
    for (const std::string slot : {"0", "1"}) {
        const std::string copy = platform::UserDefaults::standard().stringForKey(slot + "-EditingFTPFile");
        if (fs::path(copy).filename() == "second.css") ASSERT_TRUE(fs::remove(copy)) << copy;
    }

    start(true);
    ASSERT_TRUE(shows("1 File(s) were being edited")) << driver.render();
    ASSERT_TRUE(driver.answer("Edit File(s)")) << driver.render();
    EXPECT_TRUE(settled([&] { return editorOf("first.css") && editorOf("first.css")->theText()->text() == "a{}\n"; }))
        << driver.render();
    EXPECT_EQ(editorOf("second.css"), nullptr) << driver.render();
    EXPECT_TRUE(readFile(folder.path / "second.css") == "b{}\n");
}

// A phone's SFTP edit cut by the application's end is continued after a restart: the browser
// opens in the file's folder (not on the file's path as a folder) and the editor on the file,
// whose save goes back over SFTP. A copy that is there and cannot be read by then (the refusal
// injected: root reads any file) is told and opens no editor, so no empty text goes over the
// server's file.
// A phone's continued edit, on a copy it reads and on one it cannot: the unreadable one is told
// once, opens no editor and leaves the server's file as it was; a later listing tells it no more.
TEST_F(EditorRoundTripPeer, AContinuedEditReopensTheEditorOnItsCopyOrTellsOnceItCannotBeRead) {
    struct Case {
        const char* name;
        Kind kind;
        bool readable;
    };
    const Case cases[] = {
        {"SFTP, the copy read", Kind::sftp, true},
        {"SFTP, the copy cannot be read", Kind::sftp, false},
        {"FTP, the copy cannot be read", Kind::ftp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.put("kept.js", "var k;\n");
        reinstall();
        platform::UserDefaults::standard().setObject("1", kTutorialPromptKey);
        platform::UserDefaults::standard().setObject("1", kSavePasswordsKey);
        start(false);
        connect(c.kind, "kept.js");
        ASSERT_TRUE(driver.tap("kept.js")) << driver.lastError();
        ASSERT_TRUE(driver.tap("Edit")) << driver.render();
        ASSERT_TRUE(settled([&] { return editor() && editor()->theText() && editor()->theText()->text() == "var k;\n"; }))
            << driver.render();
        ASSERT_TRUE(driver.type("field 1", "x")) << driver.lastError();
        ASSERT_TRUE(driver.lifecycle("terminate"));
        ASSERT_EQ(platform::UserDefaults::standard().stringForKey("0-EditingProtocol"), c.kind == Kind::sftp ? "sftp" : "ftp");

        start(false);
        ASSERT_TRUE(shows("Continue Editing File?")) << driver.render();
        std::optional<RefusedReads> refused;
        if (!c.readable) refused.emplace("kept.js");
        ASSERT_TRUE(driver.answer("Edit File")) << driver.render();
        if (!c.readable) {
            ASSERT_TRUE(shows("Error Opening")) << driver.render();
            EXPECT_NE(driver.render().find("The file could not be read."), std::string::npos) << driver.render();
            EXPECT_FALSE(editor());
            ASSERT_TRUE(driver.answer("OK")) << driver.render();
            ASSERT_TRUE(shows("kept.js")) << driver.render();
            // A listing run after the alert, shown whole: a file put since and the browser idle again.
            folder.put("after.js", "\n");
            ASSERT_TRUE(driver.tap("Refresh")) << driver.lastError() << driver.render();
            ASSERT_TRUE(settled([&] {
                const std::string shown = driver.render();
                return shown.find("after.js") != std::string::npos && shown.find("(busy)") == std::string::npos;
            })) << driver.render();
            EXPECT_EQ(driver.render().find("Error Opening"), std::string::npos) << driver.render();
            EXPECT_FALSE(editor());
            EXPECT_TRUE(sftpFetchEquals("kept.js", "var k;\n"));
            continue;
        }
        typeAndSave("var k;\n", "k = 1;\n");
        ASSERT_TRUE(serverFileIs("kept.js", "k = 1;\nvar k;\n")) << driver.render();
        EXPECT_TRUE(sftpFetchEquals("kept.js", "k = 1;\nvar k;\n"));
        EXPECT_EQ(driver.render().find("Error Opening Directory!"), std::string::npos) << driver.render();
    }
}

}  // namespace
}  // namespace tw::test
