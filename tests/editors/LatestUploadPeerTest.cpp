#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/Scrambler.h"
#include "editors/EncodingTable.h"
#include "editors/TextEditorSave.h"
#include "platform/Sandbox.h"
#include "remote/BatchJobRules.h"
#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TcpRelay.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using test::readFile;
using test::requirePeerPort;
using test::requirePeerSetting;

// One upload job per server file, and it sends the latest request: a second save of a reopened
// file (its copy written beside the one the queued upload holds) or a same-named Saved File of
// another folder, asked while the first upload waits or is being sent. The server ends with the
// later file, the queue holds one upload for it, and no copy an open editor still has goes.
class LatestUploadPeer : public test::QueueFixture {
protected:
    enum class Source { ftpEditor, sftpEditor, savedFiles };
    enum class First { waiting, sending };

    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
        user = requirePeerSetting("PEER_USER");
        pass = requirePeerSetting("PEER_PASSWORD");
    }
    static fs::path temp() { return globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath); }
    static fs::path saved(const std::string& rel) { return platform::Sandbox::savedFiles() / rel; }

    // The editor's save of a server file it opened from copy: written there and queued back.
    void editorSave(const fs::path& copy, const std::string& text, const std::string& protocol, int port,
                    const fs::path& folder, const std::string& name) {
        TextEditorSave::Target target;
        target.savePath = copy.string();
        target.textFileName = name;
        target.directory = folder.string();
        target.server = "127.0.0.1";
        target.user = user;
        target.scrambledPassword = myEncryptString1(pass);
        target.protocol = protocol;
        target.port = std::to_string(port);
        TextEncodingState state;
        state.useEncoding = EncodingTable::kUTF8;
        bool saving = false;
        EXPECT_EQ(TextEditorSave::save(target, text, state, 0, true, saving).outcome, TextEditorSave::Outcome::Saved);
    }
    int uploadsOf(const std::string& name) const {
        int n = 0;
        for (const auto& job : queue->batchItems()) n += isUploadAction(job->action) && job->filename == name;
        return n;
    }
    std::string jobErrors() const {
        std::string out;
        for (const auto& job : queue->batchItems()) out += job->filename + ": " + job->errorMsg + "\n";
        return out;
    }

    std::string user, pass;
};

TEST_F(LatestUploadPeer, TheServerEndsWithTheLaterSaveOfAFileWhetherItsUploadWaitedOrWasSent) {
    struct Row {
        Source source;
        First first;
        bool firstEditorOpen;  // on a tablet the first editor stays open after "Save"
    };
    const Row rows[] = {
        {Source::ftpEditor, First::waiting, true},   {Source::ftpEditor, First::waiting, false},
        {Source::ftpEditor, First::sending, true},   {Source::ftpEditor, First::sending, false},
        {Source::sftpEditor, First::waiting, true},  {Source::sftpEditor, First::sending, true},
        {Source::savedFiles, First::waiting, false}, {Source::savedFiles, First::sending, false},
    };
    const int slowPort = requirePeerPort("VSFTPD_SLOW_PORT");
    for (const auto& row : rows) {
        const bool sftp = row.source == Source::sftpEditor;
        const bool editor = row.source != Source::savedFiles;
        SCOPED_TRACE(std::string(row.source == Source::ftpEditor ? "FTP editor" : sftp ? "SFTP editor" : "Saved Files") +
                     (row.first == First::waiting ? ", first waiting" : ", first sending") +
                     (row.firstEditorOpen ? ", first editor open" : ""));
        test::PeerFolder server;
        // SFTP: the server's answers wait in the relay while the first upload is handed over.
        std::optional<test::TcpRelay> relay;
        const int port = sftp ? relay.emplace(requirePeerPort("SSHD_PORT")).port : slowPort;
        auto& q = openQueue(quickTiming());
        q.connections().configureFTP = [](FTPConnection& c) { c.timing.connect = 10; };
        const std::string name = editor ? "utf8.txt" : "x.txt";
        // Seconds long on the throttled server when it is to be caught while sent.
        const std::string firstText = "FIRST-" + std::string(row.first == First::sending && !sftp ? 300000 : 10, 'a');
        const std::string laterText = "SECOND-" + std::string(10, 'b');
        const auto upload = [&](const fs::path& file) {
            return q.addBatchItemAction(A::Upload, name, server.path.string(), 0, "127.0.0.1", port, user, pass, "ftp",
                                        file.string(), false, true);
        };

        if (row.first == First::waiting && !sftp) {
            // The queue is busy with a download.
            server.put("busy.bin", test::randomBytes(100000, 3));
            const int busy = q.addBatchItemAction(A::Download, "busy.bin", server.path.string(), 0, "127.0.0.1", port,
                                                  user, pass, "ftp", "/Files/busy", false, true);
            ASSERT_TRUE(test::waitUntil([&] { return q.inProgressPK() == busy; }, 30));
        }
        // The first save or upload: an edit's copy (the temporary folder's over FTP, Saved Files' over SFTP).
        const fs::path firstCopy = row.source == Source::ftpEditor ? temp() / name
                                   : sftp                          ? saved(name)
                                                                   : saved("A/" + name);
        std::optional<HeldLocalFiles::Hold> firstEditor;
        if (editor) {
            firstEditor.emplace(firstCopy.string());
            if (sftp) fs::permissions(server.path, fs::perms::owner_read | fs::perms::owner_exec);
            editorSave(firstCopy, firstText, sftp ? "sftp" : "ftp", port, server.path, name);
            if (!row.firstEditorOpen) firstEditor.reset();
        } else {
            test::writeFile(firstCopy, firstText);
            upload(firstCopy);
        }
        if (sftp) {
            // Refused by the server; the folder is then made writable.
            ASSERT_TRUE(test::waitUntil([&] { return q.isPaused(); }, 30)) << jobErrors();
            EXPECT_NE(jobErrors().find("Permission denied"), std::string::npos) << jobErrors();
            fs::permissions(server.path, fs::perms::all);
            if (row.first == First::sending) {
                relay->hold();
                q.clickedResume();
                ASSERT_TRUE(test::waitUntil([&] { return q.inProgressPK() >= 0; }, 30));
            }
        } else if (row.first == First::sending) {
            ASSERT_TRUE(test::waitUntil([&] {
                const auto items = q.batchItems();
                return q.inProgressPK() >= 0 && !items.empty() && items[0]->start > 0;
            }, 30)) << jobErrors();
        }

        // The later one: a reopened edit's copy goes beside the held one; or another folder's file.
        fs::path laterCopy;
        if (editor) {
            laterCopy = HeldLocalFiles::unheldPath(sftp ? saved(name) : temp() / name);
            EXPECT_EQ(laterCopy.filename(), "utf8-2.txt");
            HeldLocalFiles::Hold secondEditor(laterCopy.string());  // closed by "Save & Close"
            editorSave(laterCopy, laterText, sftp ? "sftp" : "ftp", port, server.path, name);
        } else {
            laterCopy = saved("B/" + name);
            test::writeFile(laterCopy, laterText);
            upload(laterCopy);
        }
        EXPECT_EQ(uploadsOf(name), 1);
        if (relay) relay->release();

        EXPECT_TRUE(test::waitUntil([&] { return q.batchItems().empty(); }, 60)) << jobErrors();
        const std::string onServer = readFile(server.path / name);
        EXPECT_TRUE(onServer == laterText) << onServer.substr(0, 20);
        if (row.firstEditorOpen) {
            const std::string kept = readFile(firstCopy);
            EXPECT_TRUE(kept == firstText) << kept.substr(0, 20);
        }
        // A copy made for an upload goes once sent, unless an editor still has it; a Saved File
        // is the person's.
        const auto madeForTheUpload = [](const fs::path& copy) { return copy.parent_path() == temp(); };
        EXPECT_EQ(fs::exists(firstCopy), row.firstEditorOpen || !madeForTheUpload(firstCopy));
        EXPECT_EQ(fs::exists(laterCopy), !madeForTheUpload(laterCopy));
        firstEditor.reset();
        closeQueue();
        std::error_code ec;
        fs::remove(database(), ec);  // a row that failed leaves its job to no other row
        fs::remove_all(platform::Sandbox::savedFiles(), ec);
        fs::remove(firstCopy, ec);
        fs::remove(laterCopy, ec);
    }
}

}  // namespace
}  // namespace tw
