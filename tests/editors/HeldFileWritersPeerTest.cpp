#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/WebScreenSupport.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "remote/BookmarkManagerV4.h"
#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/NamedPipe.h"
#include "support/Peers.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using test::readFile;
using test::requirePeerPort;
using test::requirePeerSetting;

constexpr const char* kHeldBytes = "the bytes an editor or an upload still reads";
constexpr const char* kNewBytes = "the writer's new bytes";

// Every writer under Documents against a file that an open editor or a failed upload waiting
// for Play holds: the held file keeps its bytes, and the writer's bytes land under the free name
// beside it, or the writer refuses.
class HeldFileWritersPeer : public test::QueueFixture {
protected:
    enum class Holder { editor, upload };

    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
        currentLocalFolder.reset();
        platform::UserDefaults::standard().setInteger(0, kDefaultDownloadFolderKey);
        user = requirePeerSetting("PEER_USER");
        pass = requirePeerSetting("PEER_PASSWORD");
        // One folder per test: the two run at once, and a rewrite of a shared file under the
        // other's download would hand it an empty reply.
        nginxFolder = fs::path(requirePeerSetting("NGINX_ROOT")) /
                      (std::string("held-writers-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        test::writeFile(nginxFolder / "held.txt", kNewBytes);
        fs::permissions(nginxFolder, fs::perms::all);
        server.put("held.txt", kNewBytes);
        openQueue();
    }

    fs::path saved(const std::string& rel) const { return platform::Sandbox::savedFiles() / rel; }

    void hold(Holder holder, const fs::path& file) {
        if (holder == Holder::editor) {
            editors.emplace_back(file.string());
            return;
        }
        // Refused by the server (a folder without write rights): the job waits for Play.
        // A remote folder of its own per local folder: the queue keeps one job per name and place.
        const std::string remote = "/refusing/" + file.parent_path().filename().string();
        const int key = queue->addBatchItemAction(A::SFTPUpload, file.filename().string(), remote, 0, "127.0.0.1",
                                                  requirePeerPort("SSHD_PORT"), user, pass, "sftp", file.string(),
                                                  false, false);
        queue->errorBatchItemPK(key, "Permission denied");
    }

    // A queued job run to its end, or to its failure: "" when it left the queue, else its error.
    // The failed upload a row holds stays throughout.
    std::string runJob(A action, const std::string& name, const std::string& folder, const std::string& local) {
        const std::size_t before = queue->batchItems().size();
        const bool sftp = action == A::SFTPDownload || action == A::SFTPFolderDownload;
        queue->addBatchItemAction(action, name, folder, 0, "127.0.0.1",
                                  requirePeerPort(sftp ? "SSHD_PORT" : "VSFTPD_PLAIN_PORT"), user, pass,
                                  sftp ? "sftp" : "ftp", local, false, true);
        return jobOutcome(before);
    }
    std::string runJob(A action, const std::string& local) { return runJob(action, "held.txt", server.path.string(), local); }
    std::string runWebJob(const std::string& local) {
        const std::size_t before = queue->batchItems().size();
        queue->addBatchItemAction(A::WebDownload, "held.txt", "", 0, webAddress(), 80, "", "", "www", local, false, true);
        return jobOutcome(before);
    }
    std::string jobOutcome(std::size_t before) {
        const auto failed = [&] {
            for (const auto& job : queue->batchItems())
                if (!job->errorMsg.empty() && job->errorMsg != "Permission denied") return true;
            return false;
        };
        if (!test::waitUntil([&] { return queue->batchItems().size() == before || failed(); }, 60))
            return "still running: " + jobErrors();
        if (!failed()) return "";
        const std::string errors = jobErrors();
        // The failed job goes, so that the next row starts with the queue as it was.
        for (const auto& job : queue->batchItems())
            if (!job->errorMsg.empty() && job->errorMsg != "Permission denied") queue->doneBatchItemPK(job->primaryKey);
        return errors.empty() ? "failed" : errors;
    }
    std::string webAddress() const {
        return "http://127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT")) + "/" + nginxFolder.filename().string() + "/held.txt";
    }
    std::string jobErrors() const {
        std::string out;
        for (const auto& job : queue->batchItems()) out += job->filename + ": " + job->errorMsg + "\n";
        return out;
    }
    // A ZIP or TAR of one member "held.txt" with the new bytes.
    void makeArchive(const fs::path& archive, const std::string& tool) {
        test::ScratchDir work("held-archive");
        test::writeFile(work.path() / "held.txt", kNewBytes);
        test::commandOutput("cd '" + work.path().string() + "' && " + tool + " '" + archive.string() + "' held.txt");
    }

    // One writer of a person's file under Saved Files: the entry it writes (`target`, after
    // `before` ran), where its bytes land when that name is taken, and its own report ("" when it
    // said it wrote, else its error).
    struct Writer {
        const char* writer;
        const char* target;
        const char* beside;  // "" when the writer refuses a taken name
        std::function<std::string()> write;
        std::function<void()> before = [] {};
    };
    std::vector<Writer> writers();
    void everyWriterLeavesTheHeldFile(Holder holder);

    std::string user, pass;
    fs::path nginxFolder;
    test::PeerFolder server;
    std::vector<HeldLocalFiles::Hold> editors;
};

std::vector<HeldFileWritersPeer::Writer> HeldFileWritersPeer::writers() {
    const fs::path documents = platform::Sandbox::documents();
    const auto report = [](bool ok) { return std::string(ok ? "" : "failed"); };
    const auto refusal = [](SavedFileError error) { return std::string(error == SavedFileError::None ? "" : "refused"); };
    const auto serverFolder = [this] {
        server.put("fold/held.txt", kNewBytes);
        test::commandOutput("chmod -R a+rX '" + server.path.string() + "'");
    };
    return {
        // Download mode's touch: the job is named when queued.
        {"web download", "held.txt", "held-2.txt", [=, this] {
             const std::size_t before = queue->batchItems().size();
             if (!queueWebDownload(webAddress(), 80)) return std::string("not queued");
             return jobOutcome(before);
         }},
        // Named before the hold came (queued earlier, or resumed after a restart).
        {"web job named before the hold", "held.txt", "held-2.txt", [=, this] { return runWebJob("/Files/held.txt"); }},
        {"FTP queue download", "held.txt", "held-2.txt", [=, this] { return runJob(A::Download, "/Files"); }},
        {"SFTP queue download", "held.txt", "held-2.txt", [=, this] { return runJob(A::SFTPDownload, "/Files"); }},
        // Below the Saved Files folder shown last, under the server folder's own name.
        {"FTP folder download", "fold/held.txt", "fold/held-2.txt",
         [=, this] { return runJob(A::FolderDownload, "fold", (server.path / "fold").string(), ""); }, serverFolder},
        {"SFTP folder download", "fold/held.txt", "fold/held-2.txt",
         [=, this] { return runJob(A::SFTPFolderDownload, "fold", server.path.string(), ""); }, serverFolder},
        {"UnZip", "pack/held.txt", "pack/held-2.txt",
         [=, this] { return report(extractSavedArchive(saved("pack.zip"), false, "", documents).ok); },
         [=, this] { makeArchive(saved("pack.zip"), "zip -q"); }},
        {"UnTar", "pack/held.txt", "pack/held-2.txt",
         [=, this] { return report(extractSavedArchive(saved("pack.tar"), true, "", documents).ok); },
         [=, this] { makeArchive(saved("pack.tar"), "tar -cf"); }},
        {"Compress", "box.zip", "box-2.zip",
         [=, this] { return report(compressFolderToZip(saved(""), "box", documents).ok); },
         [=, this] { test::writeFile(saved("box/held.txt"), kNewBytes); }},
        {"Add to ZIP", "box.zip", "box-2.zip",
         [=, this] { return report(addToArchive(saved("box.zip"), saved(""), {"other.txt"}, documents).ok); },
         [=, this] {
             fs::remove(saved("box.zip"));
             test::writeFile(saved("first.txt"), "the archive's first member");
             ASSERT_TRUE(addToArchive(saved("box.zip"), saved(""), {"first.txt"}, documents).ok);
             test::writeFile(saved("other.txt"), kNewBytes);
         }},
        {"bookmarks export", "bookmarks.txt", "bookmarks-2.txt",
         [=, this] {
             BookmarkManagerV4 manager(nullptr, "", nullptr);
             const auto name = manager.exportPlainText();
             return std::string(name ? "" : "failed");
         }},
        {"rename onto it", "held.txt", "",
         [=, this] { return refusal(renameSavedEntry(saved(""), "other.txt", "held.txt")); },
         [=, this] { test::writeFile(saved("other.txt"), kNewBytes); }},
        {"copy onto it", "held.txt", "",
         [=, this] { return refusal(copySavedFile(saved(""), "other.txt", "held.txt", documents)); },
         [=, this] { test::writeFile(saved("other.txt"), kNewBytes); }},
        {"move onto it", "held.txt", "",
         [=, this] { return refusal(moveSavedEntry(saved("in"), "held.txt", saved(""), documents)); },
         [=, this] { test::writeFile(saved("in/held.txt"), kNewBytes); }},
    };
}

void HeldFileWritersPeer::everyWriterLeavesTheHeldFile(Holder holder) {
    for (const auto& row : writers()) {
        SCOPED_TRACE(row.writer);
        std::error_code ec;
        fs::remove_all(platform::Sandbox::savedFiles(), ec);
        const fs::path held = saved(row.target);
        test::writeFile(held, kHeldBytes);
        row.before();
        const std::string heldBytes = readFile(held);
        hold(holder, held);
        const std::string outcome = row.write();
        EXPECT_EQ(readFile(held), heldBytes);
        if (!*row.beside) {
            EXPECT_EQ(outcome, "refused");
            continue;
        }
        EXPECT_EQ(outcome, "");
        const fs::path beside = saved(row.beside);
        if (!fs::exists(beside)) {
            ADD_FAILURE() << "nothing beside: " << test::commandOutput("find '" + saved("").string() + "'");
            continue;
        }
        // An archive's new copy is a whole new archive; every other writer's bytes are the new ones.
        if (beside.extension() != ".zip" && beside.filename() != "bookmarks-2.txt") EXPECT_EQ(readFile(beside), kNewBytes);
    }
}

TEST_F(HeldFileWritersPeer, NoWriterReplacesTheCopyAnOpenEditorHolds) { everyWriterLeavesTheHeldFile(Holder::editor); }

TEST_F(HeldFileWritersPeer, NoWriterReplacesTheSourceOfAFailedUploadWaitingForPlay) {
    everyWriterLeavesTheHeldFile(Holder::upload);
}

// What another program left at the name a writer writes: a link leading out (to a file, or to a
// name not there), a link leading inside to a file an open editor holds, a folder, a named pipe.
// Nothing outside Documents is written, the held file keeps its bytes, the folder its contents,
// nothing waits on the pipe, and a writer that says it wrote has its bytes at the name or beside it.
TEST_F(HeldFileWritersPeer, NoWriterGoesThroughWhatAnotherProgramLeftAtItsName) {
    const fs::path outside = platform::Sandbox::home() / "outside";
    const char* obstacles[] = {"link out", "dangling link out", "link to a held file", "folder", "named pipe"};
    for (const auto& row : writers()) {
        for (const std::string obstacle : obstacles) {
            SCOPED_TRACE(std::string(row.writer) + " onto a " + obstacle);
            std::error_code ec;
            fs::remove_all(platform::Sandbox::savedFiles(), ec);
            fs::remove_all(outside, ec);
            test::writeFile(outside / "kept.txt", "outside bytes");
            editors.clear();
            const fs::path at = saved(row.target);
            row.before();
            // A writer that adds to what is there (Add to ZIP) has its own tests for that.
            if (fs::exists(fs::symlink_status(at, ec))) continue;
            fs::create_directories(at.parent_path());
            std::optional<test::NamedPipe> pipe;
            if (obstacle == "link out") fs::create_symlink(outside / "kept.txt", at);
            if (obstacle == "dangling link out") fs::create_symlink(outside / "made.txt", at);
            if (obstacle == "link to a held file") {
                test::writeFile(saved("real.txt"), kHeldBytes);
                editors.emplace_back(saved("real.txt").string());
                fs::create_symlink(saved("real.txt"), at);
            }
            if (obstacle == "folder") test::writeFile(at / "inner.txt", "inner");
            if (obstacle == "named pipe") pipe.emplace(at);
            std::string outcome;
            {
                std::optional<test::ReaderAfterDeadline> reader;
                if (pipe) reader.emplace(*pipe, 10);
                outcome = row.write();
                if (reader) EXPECT_FALSE(reader->answered()) << "waited for a reader of the pipe";
            }
            EXPECT_EQ(test::commandOutput("ls -A '" + outside.string() + "'"), "kept.txt\n");
            EXPECT_EQ(readFile(outside / "kept.txt"), "outside bytes");
            if (obstacle == "link to a held file") EXPECT_EQ(readFile(saved("real.txt")), kHeldBytes);
            if (obstacle == "folder") EXPECT_EQ(readFile(at / "inner.txt"), "inner");
            const auto st = fs::symlink_status(at, ec);
            const bool besideMade = *row.beside && fs::is_regular_file(fs::symlink_status(saved(row.beside), ec));
            if (!outcome.empty()) continue;
            // Said it wrote: its bytes are in a plain file at the name or beside it.
            const bool atName = fs::is_regular_file(st);
            EXPECT_TRUE(atName || besideMade) << test::commandOutput("find '" + saved("").string() + "' -ls");
            const fs::path landed = atName ? at : saved(row.beside);
            if (landed.extension() != ".zip" && landed.filename().string().rfind("bookmarks", 0) != 0 && (atName || besideMade))
                EXPECT_EQ(readFile(landed), kNewBytes);
        }
    }
}

}  // namespace
}  // namespace tw
