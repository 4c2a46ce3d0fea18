#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/Scrambler.h"
#include "editors/EncodingTable.h"
#include "editors/TextEditorSave.h"
#include "localfiles/PhotoGalleryAssets.h"
#include "platform/PhotoLibrary.h"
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

// The photo library's export for the queue, as the application runs it, held back while held.
class HeldExports : public LocalFileServices {
public:
    HeldExports() { setLocalFileServices(this); }
    ~HeldExports() override { setLocalFileServices(nullptr); }
    void getSelectedAsset(const std::string& url, const std::string& representation, const std::string& name,
                          AssetResult done) override {
        ++asked;
        if (!held) return tw::getSelectedAsset(url, representation, name, std::move(done));
        waiting.push_back({url, representation, name, std::move(done)});
    }
    void release() {
        held = false;
        for (auto& w : std::exchange(waiting, {})) tw::getSelectedAsset(w.url, w.representation, w.name, std::move(w.done));
    }
    bool held = false;
    int asked = 0;

private:
    struct Asked {
        std::string url, representation, name;
        AssetResult done;
    };
    std::vector<Asked> waiting;
};

// One upload job per server file, port and protocol, and it sends the latest request: a second
// save of a reopened file (its copy written beside the one the queued upload holds), a same-named
// Saved File of another folder, or another photo or video under the same name, asked while the
// first upload waits, is exported or is being sent. The server ends with the later file, the
// queue holds one upload for it, and no copy an open editor still has goes. A request for the
// same path on another port or over FTPS is a job of its own, sent where and as it was asked.
class LatestUploadPeer : public test::QueueFixture {
protected:
    enum class Source { ftpEditor, sftpEditor, savedFiles, ftpPhoto, sftpPhoto };
    // What holds the first request while the later one comes: a job ahead of it (an SFTP
    // editor's: its own refusal, the queue paused), its own connection, or its export.
    enum class First { waiting, sending, exporting };
    // Where the later request goes: where the first went; to another server on another port of
    // the host (proftpd); to the same port over FTPS; to the same server at the protocol's
    // default port, the first stored with port 0 (an editor's job). sameAsset: the very photo
    // being sent, asked again.
    enum class Later { samePlace, otherPort, ftps, defaultPort, sameAsset };

    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
        user = requirePeerSetting("PEER_USER");
        pass = requirePeerSetting("PEER_PASSWORD");
    }
    static fs::path temp() { return globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath); }
    static fs::path saved(const std::string& rel) { return platform::Sandbox::savedFiles() / rel; }

    // The editor's save of a server file it opened from copy: written there and queued back.
    void editorSave(const fs::path& copy, const std::string& text, const std::string& host, const std::string& protocol,
                    int port, const fs::path& folder, const std::string& name) {
        TextEditorSave::Target target;
        target.savePath = copy.string();
        target.textFileName = name;
        target.directory = folder.string();
        target.server = host;
        target.user = user;
        target.scrambledPassword = myEncryptString1(pass);
        target.protocol = protocol;
        target.port = std::to_string(port);
        TextEncodingState state;
        state.useEncoding = EncodingTable::kUTF8;
        bool saving = false;
        EXPECT_EQ(TextEditorSave::save(target, text, state, 0, true, saving).outcome, TextEditorSave::Outcome::Saved);
    }
    // The address of an album's clip.mov in the photo library.
    static std::string clipAddress(const std::string& album) {
        for (const auto& asset : platform::PhotoLibrary::allAssets())
            if (asset->album == album) return asset->defaultRepresentation()->url();
        return "";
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
    // Files the queue's exports left in the temporary folder.
    static std::vector<fs::path> exportsLeft() {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(temp(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().parent_path().filename().string().rfind("photo-", 0) == 0)
                files.push_back(it->path());
        return files;
    }

    test::TrustPeerCertificate trust;
    std::string user, pass;
};

TEST_F(LatestUploadPeer, TheServerEndsWithTheLaterSaveOfAFileWhetherItsUploadWaitedOrWasSent) {
    struct Row {
        Source source;
        First first;
        Later later;
        bool firstEditorOpen;  // on a tablet the first editor stays open after "Save"
    };
    const Row rows[] = {
        {Source::ftpEditor, First::waiting, Later::samePlace, true},
        {Source::ftpEditor, First::waiting, Later::samePlace, false},
        {Source::ftpEditor, First::sending, Later::samePlace, true},
        {Source::ftpEditor, First::sending, Later::samePlace, false},
        {Source::sftpEditor, First::waiting, Later::samePlace, true},
        {Source::sftpEditor, First::sending, Later::samePlace, true},
        {Source::savedFiles, First::waiting, Later::samePlace, false},
        {Source::savedFiles, First::sending, Later::samePlace, false},
        {Source::savedFiles, First::waiting, Later::otherPort, false},
        {Source::savedFiles, First::sending, Later::otherPort, false},
        {Source::ftpEditor, First::waiting, Later::ftps, false},
        {Source::ftpEditor, First::sending, Later::ftps, false},
        {Source::ftpPhoto, First::sending, Later::samePlace, false},
        {Source::sftpPhoto, First::sending, Later::samePlace, false},
        {Source::ftpPhoto, First::exporting, Later::samePlace, false},
        {Source::ftpPhoto, First::sending, Later::sameAsset, false},
        {Source::sftpEditor, First::waiting, Later::defaultPort, false},
    };
    const int vsftpdPort = requirePeerPort("VSFTPD_PORT");
    for (const auto& row : rows) {
        const bool sftp = row.source == Source::sftpEditor || row.source == Source::sftpPhoto;
        const bool editor = row.source == Source::ftpEditor || row.source == Source::sftpEditor;
        const bool photo = row.source == Source::ftpPhoto || row.source == Source::sftpPhoto;
        const bool oneJob = row.later != Later::otherPort && row.later != Later::ftps;
        SCOPED_TRACE(std::string(row.source == Source::ftpEditor    ? "FTP editor"
                                 : row.source == Source::sftpEditor ? "SFTP editor"
                                 : row.source == Source::savedFiles ? "Saved Files"
                                 : sftp                             ? "SFTP photo"
                                                                    : "FTP photo") +
                     (row.first == First::waiting ? ", first waiting" : row.first == First::sending ? ", first sending"
                                                                                                    : ", first exported") +
                     (row.later == Later::otherPort     ? ", later to another port"
                      : row.later == Later::ftps        ? ", later over FTPS"
                      : row.later == Later::defaultPort ? ", first at port 0, later at the default port"
                      : row.later == Later::sameAsset   ? ", later the same photo"
                                                        : "") +
                     (row.firstEditorOpen ? ", first editor open" : ""));
        test::PeerFolder server;
        // The server's answers wait in the relay while the queue is held: the first request, or a
        // job ahead of it, is on its connection. The relay at another loopback address on port 22
        // is the SFTP server at its default port.
        std::string host = "127.0.0.1";
        std::optional<test::TcpRelay> relay;
        if (row.later == Later::defaultPort) {
            std::mt19937 random(std::random_device{}());
            for (int tries = 0; tries < 5 && (!relay || relay->port == 0); ++tries) {
                host = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) + "." +
                       std::to_string(1 + random() % 254);
                relay.emplace(requirePeerPort("SSHD_PORT"), host.c_str(), 22);
            }
            ASSERT_EQ(relay->port, 22);
        } else {
            relay.emplace(sftp ? requirePeerPort("SSHD_PORT") : vsftpdPort);
        }
        const int firstPort = row.later == Later::defaultPort ? 0 : relay->port;
        const int laterPort = row.later == Later::otherPort ? requirePeerPort("PROFTPD_PORT") : relay->port;
        const std::string protocol = sftp ? "sftp" : "ftp";
        const std::string laterProtocol = row.later == Later::ftps ? "ftps" : protocol;
        auto& q = openQueue(quickTiming());
        // Long enough for a greeting held in the relay while the test acts.
        q.connections().configureFTP = [](FTPConnection& c) { c.timing.connect = 60; };
        HeldExports exports;
        const std::string name = photo ? "holiday.mov" : editor ? "utf8.txt" : "x.txt";
        std::string firstText = "FIRST-" + std::string(10, 'a');
        const std::string laterText = "SECOND-" + std::string(10, 'b');
        if (photo) {
            firstText = test::randomBytes(4000, 7);
            test::writeFile(platform::PhotoLibrary::root() / "A1" / "clip.mov", firstText);
            test::writeFile(platform::PhotoLibrary::root() / "A2" / "clip.mov", laterText);
        }
        const std::string& sentLast = row.later == Later::sameAsset ? firstText : laterText;
        const auto upload = [&](const std::string& local, int port, const std::string& over, int64_t size) {
            return q.addBatchItemAction(sftp ? A::SFTPUpload : A::Upload, name, server.path.string(), size, host, port,
                                        user, pass, over, local, photo, true);
        };

        // An SFTP editor's first save is refused: the queue pauses (its only job failed), and the
        // refusal is the first request's, not the later one's.
        const bool refused = row.source == Source::sftpEditor;
        if (!refused) relay->hold();
        if (row.first == First::waiting && !refused) {
            server.put("busy.bin", "busy");
            const int busy = q.addBatchItemAction(sftp ? A::SFTPDownload : A::Download, "busy.bin",
                                                  server.path.string(), 0, host, relay->port, user, pass, protocol,
                                                  "/Files/busy", false, true);
            ASSERT_TRUE(test::waitUntil([&] { return q.inProgressPK() == busy; }, 30));
        }
        exports.held = row.first == First::exporting;

        // The first save or upload: an edit's copy (the temporary folder's over FTP, Saved Files' over SFTP).
        const fs::path firstCopy = row.source == Source::ftpEditor ? temp() / name
                                   : sftp                          ? saved(name)
                                                                   : saved("A/" + name);
        std::optional<HeldLocalFiles::Hold> firstEditor;
        if (editor) {
            firstEditor.emplace(firstCopy.string());
            if (refused) fs::permissions(server.path, fs::perms::owner_read | fs::perms::owner_exec);
            editorSave(firstCopy, firstText, host, protocol, firstPort, server.path, name);
            if (!row.firstEditorOpen) firstEditor.reset();
        } else if (photo) {
            upload(clipAddress("A1"), firstPort, protocol, static_cast<int64_t>(firstText.size()));
        } else {
            test::writeFile(firstCopy, firstText);
            upload(firstCopy.string(), firstPort, protocol, 0);
        }
        if (refused) {
            ASSERT_TRUE(test::waitUntil([&] { return q.isPaused(); }, 30)) << jobErrors();
            EXPECT_NE(jobErrors().find("Permission denied"), std::string::npos) << jobErrors();
            fs::permissions(server.path, fs::perms::all);
        }
        if (row.source == Source::sftpEditor && row.first == First::sending) {
            // Refused first as well; then sent, held in the relay.
            relay->hold();
            q.clickedResume();
            ASSERT_TRUE(test::waitUntil([&] { return q.inProgressPK() >= 0; }, 30));
        } else if (row.first == First::sending) {
            ASSERT_TRUE(test::waitUntil([&] { return q.inProgressPK() >= 0; }, 30)) << jobErrors();
        } else if (row.first == First::exporting) {
            ASSERT_TRUE(test::waitUntil([&] { return exports.asked == 1; }, 30)) << jobErrors();
        }

        // The later one: a reopened edit's copy goes beside the held one; or another folder's
        // file; or another album's clip (or the same one).
        fs::path laterCopy;
        if (editor) {
            laterCopy = HeldLocalFiles::unheldPath(sftp ? saved(name) : temp() / name);
            EXPECT_EQ(laterCopy.filename(), "utf8-2.txt");
            HeldLocalFiles::Hold secondEditor(laterCopy.string());  // closed by "Save & Close"
            const int port = row.later == Later::defaultPort ? 22 : laterPort;
            editorSave(laterCopy, laterText, host, laterProtocol, port, server.path, name);
        } else if (photo) {
            const bool same = row.later == Later::sameAsset;
            upload(clipAddress(same ? "A1" : "A2"), laterPort, laterProtocol,
                   static_cast<int64_t>((same ? firstText : laterText).size()));
        } else {
            laterCopy = saved("B/" + name);
            test::writeFile(laterCopy, laterText);
            upload(laterCopy.string(), laterPort, laterProtocol, 0);
        }
        EXPECT_EQ(uploadsOf(name), oneJob ? 1 : 2);
        exports.release();
        relay->release();

        EXPECT_TRUE(test::waitUntil([&] { return q.batchItems().empty(); }, 60)) << jobErrors();
        const std::string onServer = readFile(server.path / name);
        EXPECT_TRUE(onServer == sentLast) << onServer.substr(0, 20);
        // Which server had which file: the peers share one home folder.
        if (!sftp) {
            const auto firstSize = static_cast<int64_t>(firstText.size());
            const auto laterSize = static_cast<int64_t>(sentLast.size());
            std::vector<int64_t> onVsftpd{laterSize};
            if (row.later == Later::otherPort) onVsftpd = {firstSize};
            else if (row.later == Later::sameAsset) onVsftpd = {firstSize};
            else if (row.first == First::sending || row.later == Later::ftps) onVsftpd = {firstSize, laterSize};
            EXPECT_EQ(test::vsftpdStores("main", server.path, name), onVsftpd);
            EXPECT_EQ(test::proftpdStores(server.path, name),
                      row.later == Later::otherPort ? std::vector<int64_t>{laterSize} : std::vector<int64_t>{});
            // The FTPS request logged in over TLS; nothing else did.
            int secure = 0;
            for (const auto& opening : relay->openings()) secure += opening == "AUTH TLS";
            EXPECT_EQ(secure, row.later == Later::ftps ? 1 : 0);
        }
        if (row.firstEditorOpen) {
            const std::string kept = readFile(firstCopy);
            EXPECT_TRUE(kept == firstText) << kept.substr(0, 20);
        }
        if (photo) {
            // An export goes once sent, or once no longer what its job sends.
            EXPECT_EQ(exportsLeft(), std::vector<fs::path>{});
        } else {
            // A copy made for an upload goes once sent, unless an editor still has it; a Saved
            // File is the person's.
            const auto madeForTheUpload = [](const fs::path& copy) { return copy.parent_path() == temp(); };
            EXPECT_EQ(fs::exists(firstCopy), row.firstEditorOpen || !madeForTheUpload(firstCopy));
            EXPECT_EQ(fs::exists(laterCopy), !madeForTheUpload(laterCopy));
        }
        firstEditor.reset();
        closeQueue();
        std::error_code ec;
        fs::remove(database(), ec);  // a row that failed leaves its job to no other row
        fs::remove_all(platform::Sandbox::savedFiles(), ec);
        fs::remove_all(platform::PhotoLibrary::root(), ec);
        for (const auto& left : exportsLeft()) fs::remove_all(left.parent_path(), ec);
        fs::remove(firstCopy, ec);
        fs::remove(laterCopy, ec);
    }
}

}  // namespace
}  // namespace tw
