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

    // A queued job run to its end; the failed upload stays.
    void runJob(A action, const std::string& local) {
        const std::size_t before = queue->batchItems().size();
        const int port = requirePeerPort(action == A::SFTPDownload ? "SSHD_PORT" : "VSFTPD_PLAIN_PORT");
        queue->addBatchItemAction(action, "held.txt", server.path.string(), 0, "127.0.0.1", port, user, pass,
                                  action == A::SFTPDownload ? "sftp" : "ftp", local, false, true);
        EXPECT_TRUE(test::waitUntil([&] { return queue->batchItems().size() == before; }, 60)) << jobErrors();
    }
    void runWebJob(const std::string& local) {
        const std::size_t before = queue->batchItems().size();
        queue->addBatchItemAction(A::WebDownload, "held.txt", "", 0, webAddress(), 80, "", "", "www", local, false, true);
        EXPECT_TRUE(test::waitUntil([&] { return queue->batchItems().size() == before; }, 60)) << jobErrors();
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

    void everyWriterLeavesTheHeldFile(Holder holder);

    std::string user, pass;
    fs::path nginxFolder;
    test::PeerFolder server;
    std::vector<HeldLocalFiles::Hold> editors;
};

void HeldFileWritersPeer::everyWriterLeavesTheHeldFile(Holder holder) {
    const fs::path documents = platform::Sandbox::documents();
    struct Row {
        const char* writer;
        const char* held;    // below Saved Files; the bytes it has after `before`
        const char* beside;  // where the new bytes land; "" when the writer refuses
        std::function<void()> write;
        std::function<void()> before = [] {};
    };
    const std::vector<Row> rows = {
        // Download mode's touch: the job is named when queued.
        {"web download", "held.txt", "held-2.txt", [&] {
             const std::size_t before = queue->batchItems().size();
             EXPECT_TRUE(queueWebDownload(webAddress(), 80));
             EXPECT_TRUE(test::waitUntil([&] { return queue->batchItems().size() == before; }, 60)) << jobErrors();
         }},
        // Named before the hold came (queued earlier, or resumed after a restart).
        {"web job named before the hold", "held.txt", "held-2.txt", [&] { runWebJob("/Files/held.txt"); }},
        {"FTP queue download", "held.txt", "held-2.txt", [&] { runJob(A::Download, "/Files"); }},
        {"SFTP queue download", "held.txt", "held-2.txt", [&] { runJob(A::SFTPDownload, "/Files"); }},
        {"UnZip", "pack/held.txt", "pack/held-2.txt",
         [&] { EXPECT_TRUE(extractSavedArchive(saved("pack.zip"), false, "", documents).ok); },
         [&] { makeArchive(saved("pack.zip"), "zip -q"); }},
        {"UnTar", "pack/held.txt", "pack/held-2.txt",
         [&] { EXPECT_TRUE(extractSavedArchive(saved("pack.tar"), true, "", documents).ok); },
         [&] { makeArchive(saved("pack.tar"), "tar -cf"); }},
        {"Compress", "box.zip", "box-2.zip",
         [&] { EXPECT_TRUE(compressFolderToZip(saved(""), "box", documents).ok); },
         [&] { test::writeFile(saved("box/held.txt"), kNewBytes); }},
        {"Add to ZIP", "box.zip", "box-2.zip",
         [&] { EXPECT_TRUE(addToArchive(saved("box.zip"), saved(""), {"other.txt"}, documents).ok); },
         [&] {
             fs::remove(saved("box.zip"));
             test::writeFile(saved("first.txt"), "the archive's first member");
             ASSERT_TRUE(addToArchive(saved("box.zip"), saved(""), {"first.txt"}, documents).ok);
             test::writeFile(saved("other.txt"), kNewBytes);
         }},
        {"bookmarks export", "bookmarks.txt", "bookmarks-2.txt",
         [&] {
             BookmarkManagerV4 manager(nullptr, "", nullptr);
             EXPECT_EQ(manager.exportPlainText(), std::optional<std::string>("bookmarks-2.txt"));
         }},
        {"rename onto it", "held.txt", "",
         [&] { EXPECT_EQ(renameSavedEntry(saved(""), "other.txt", "held.txt"), SavedFileError::NameTaken); },
         [&] { test::writeFile(saved("other.txt"), kNewBytes); }},
        {"copy onto it", "held.txt", "",
         [&] { EXPECT_EQ(copySavedFile(saved(""), "other.txt", "held.txt", documents), SavedFileError::NameTaken); },
         [&] { test::writeFile(saved("other.txt"), kNewBytes); }},
        {"move onto it", "held.txt", "",
         [&] { EXPECT_EQ(moveSavedEntry(saved("in"), "held.txt", saved(""), documents), SavedFileError::NameTaken); },
         [&] { test::writeFile(saved("in/held.txt"), kNewBytes); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.writer);
        std::error_code ec;
        fs::remove_all(platform::Sandbox::savedFiles(), ec);
        const fs::path held = saved(row.held);
        test::writeFile(held, kHeldBytes);
        row.before();
        const std::string heldBytes = readFile(held);
        hold(holder, held);
        row.write();
        EXPECT_EQ(readFile(held), heldBytes);
        if (!*row.beside) continue;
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

}  // namespace
}  // namespace tw
