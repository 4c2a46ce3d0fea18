#include <gtest/gtest.h>

#include <filesystem>

#include "ShellFixture.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/EditFileView.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "remote/ConnectV3.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

enum class Kind { ftp, ftps, sftp };

// A server file opened from the remote browser, edited and saved back, the way a person does it:
// through the connect screen, the browser's Edit item, the editor's Save and its question.
class EditorRoundTripPeer : public ShellTest {
protected:
    void TearDown() override {
        platform::UIAlertView::dismissAllForTesting();
        ShellTest::TearDown();
    }

    void start(bool tablet) {
        ConnectV3::resetRestoreForTesting();
        launch(tablet);
        advance(1.1);
        platform::Clock::useReal();
    }
    bool settled(const std::function<bool()>& condition, double timeout = 30) {
        return waitUntil(
            [&] {
                driver.settle();
                return condition();
            },
            timeout);
    }
    bool shows(const std::string& text) {
        return settled([&] { return driver.render().find(text) != std::string::npos; });
    }
    static int port(Kind kind) {
        return requirePeerPort(kind == Kind::sftp ? "SSHD_PORT" : kind == Kind::ftps ? "VSFTPD_TLS_FORCED_PORT"
                                                                                    : "VSFTPD_PORT");
    }
    // Logs in from the connect screen and waits for the folder's listing to show the file.
    void connect(Kind kind, const std::string& file) {
        ASSERT_TRUE(driver.selectTab("FTP")) << driver.lastError();
        ASSERT_TRUE(driver.type("Server", "127.0.0.1:" + std::to_string(port(kind)) + "/" + folderName()))
            << driver.lastError();
        ASSERT_TRUE(driver.type("User Name", requirePeerSetting("PEER_USER")));
        ASSERT_TRUE(driver.type("Password", requirePeerSetting("PEER_PASSWORD")));
        ASSERT_TRUE(driver.tap(kind == Kind::sftp ? "SFTP" : kind == Kind::ftps ? "FTPS" : "FTP")) << driver.lastError();
        ASSERT_TRUE(driver.tap("Connect ➔")) << driver.lastError();
        ASSERT_TRUE(shows(file)) << driver.render();
    }
    // The editor in front: on a phone's FTP stack, or a tablet's file tab.
    EditFileView* editor() {
        if (iPAD) {
            for (const auto& entry : delegate->splitRightControllers()) {
                platform::UIViewController* screen = entry.get();
                if (auto* reveal = dynamic_cast<MyRevealViewController*>(screen)) screen = reveal->topViewController();
                if (auto* found = dynamic_cast<EditFileView*>(screen)) return found;
            }
            return nullptr;
        }
        return dynamic_cast<EditFileView*>(delegate->navigationController()->topViewController());
    }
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
    std::string folderName() const { return folder.path.filename().string(); }
    bool serverFileIs(const std::string& name, const std::string& bytes) {
        return settled([&] { return fs::exists(folder.path / name) && readFile(folder.path / name) == bytes; }, 60);
    }
    // The file as curl fetches it over FTP (TLS required when asked).
    std::string curlFetch(int ftpPort, const std::string& name, bool tls) {
        return commandOutput(std::string("curl -s ") + (tls ? "--ssl-reqd -k " : "") + "--user '" +
                             requirePeerSetting("PEER_USER") + ":" + requirePeerSetting("PEER_PASSWORD") +
                             "' ftp://127.0.0.1:" + std::to_string(ftpPort) + "/" + folderName() + "/" + name);
    }
    // OpenSSH's sftp fetches the file with a key; cmp compares it with the expected bytes.
    bool sftpFetchEquals(const std::string& name, const std::string& bytes) {
        ScratchDir local("sftp-get");
        writeFile(local / "expected", bytes);
        writeFile(local / "batch", "get " + folderName() + "/" + name + " " + (local / "fetched").string() + "\n");
        const std::string out = commandOutput(
            "sftp -q -b '" + (local / "batch").string() + "' -i '" + requirePeerSetting("SSHD_KEYS") +
            "/ed25519' -P " + requirePeerSetting("SSHD_PORT") +
            " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes " +
            requirePeerSetting("PEER_USER") + "@127.0.0.1 >/dev/null 2>&1 && cmp '" + (local / "expected").string() +
            "' '" + (local / "fetched").string() + "' && echo same");
        return out == "same\n";
    }
    // The vsftpd instance's protocol log: what the client sent.
    static std::string serverLog(const std::string& instance) {
        return readFile(fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / (instance + ".log"));
    }

    TrustPeerCertificate trust;
    platform::Driver driver;
    PeerFolder folder;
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

}  // namespace
}  // namespace tw::test
