#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/DownloadFileWriter.h"
#include "protocols/SavedFilesLayout.h"
#include "support/FTPPeerFixture.h"
#include "support/LoopbackFTPServer.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TcpRelay.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

using test::occurrences;
using test::PeerFolder;
using test::randomBytes;

// Each test talks to the vsftpd set up for its case: plain, refusing renames, refusing PASV, slow.
class FTPTransferVsftpdPeer : public test::FTPPeerFixture {};

// The commands the connection sent after the first `from` bytes of its log, without ">>> ".
std::vector<std::string> commandsSince(FTPConnection& c, std::size_t from) {
    std::vector<std::string> out;
    const std::string log = c.transferLog().substr(from);
    for (auto pos = log.find(">>> "); pos != std::string::npos; pos = log.find(">>> ", pos + 1))
        out.push_back(log.substr(pos + 4, log.find("\r\n", pos) - pos - 4));
    return out;
}

// Sets a file's modification time, in seconds since 1970 (UTC).
void setModified(const fs::path& file, int64_t seconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

struct Channel {
    const char* name;
    const char* portKey;
    bool tls;
    bool implicit;
};

class FTPTransferPeer : public test::FTPPeerFixture, public ::testing::WithParamInterface<Channel> {};

TEST_P(FTPTransferPeer, ListsAndDownloadsOverSixDataConnectionsInARow) {
    const auto& ch = GetParam();
    PeerFolder folder;
    const std::string big = randomBytes(300000, 3);
    folder.put("big.bin", big);
    folder.put("small  two blanks.txt", "hello\n");
    folder.put(".hidden", "secret");
    fs::create_directory(folder.path / "sub");

    // The address names the folder: the login lists it.
    auto& c = make(ch.portKey, ch.tls, ch.implicit, "/" + folder.path.filename().string());
    c.changeDirectory("");
    ASSERT_TRUE(waitListings(1)) << c.transferLog();
    EXPECT_EQ(listedFolders[0], folder.path.string());
    EXPECT_NE(c.transferLog().find("*** Data Connection OK\r\n"), std::string::npos) << c.transferLog();
    EXPECT_EQ(names(listings[0]), (std::vector<std::string>{"big.bin", "small  two blanks.txt", "sub"}));
    EXPECT_TRUE(c.canDoChmod());  // UNIX permissions in the listing
    for (const auto& item : listings[0]) {
        if (item->name() == "big.bin") {
            EXPECT_EQ(item->size, "300000");
        }
        if (item->name() == "sub") {
            EXPECT_TRUE(item->isDirectory);
        }
    }
    ASSERT_TRUE(waitIdle());

    // Whole, head, tail and resumed downloads are byte-identical to their part of the file.
    c.downloadFile("big.bin", 0, folder.path.string(), false, false, 0);
    ASSERT_TRUE(waitDownloads(1)) << c.transferLog();
    EXPECT_EQ(test::readFile(downloads[0].first), big);
    EXPECT_EQ(test::readFile(downloads[0].second), big);
    ASSERT_TRUE(waitIdle());

    c.downloadFile("big.bin", 0, folder.path.string(), false, true, 0);
    ASSERT_TRUE(waitDownloads(2)) << c.transferLog();
    EXPECT_EQ(test::readFile(downloads[1].first), big.substr(big.size() - 65536));
    EXPECT_EQ(downloads[1].second, "");
    ASSERT_TRUE(waitIdle());

    // Half the file is already in the temporary folder: the rest is fetched from there.
    test::writeFile(downloads[0].first, big.substr(0, 123457));
    c.downloadFile("big.bin", 0, folder.path.string(), false, false, 1);
    ASSERT_TRUE(waitDownloads(3)) << c.transferLog();
    EXPECT_EQ(test::readFile(downloads[2].first), big);
    EXPECT_NE(c.transferLog().find(">>> REST 123457\r\n"), std::string::npos);
    ASSERT_TRUE(waitIdle());

    // Hidden names are shown when the setting asks, with "LIST -la".
    platform::UserDefaults::standard().setObject("1", kShowHiddenFilesKey);
    c.changeDirectory(folder.path.string());
    ASSERT_TRUE(waitListings(2)) << c.transferLog();
    platform::UserDefaults::standard().removeObjectForKey(kShowHiddenFilesKey);
    EXPECT_EQ(names(listings[1]), (std::vector<std::string>{".hidden", "big.bin", "small  two blanks.txt", "sub"}));
    ASSERT_TRUE(waitIdle());
    c.changeDirectory((folder.path / "sub").string());
    ASSERT_TRUE(waitListings(3)) << c.transferLog();
    EXPECT_TRUE(listings[2].empty());
    EXPECT_EQ(listedFolders[2], (folder.path / "sub").string());

    const std::string log = c.transferLog();
    EXPECT_EQ(occurrences(log, ">>> PASV\r\n"), 6) << log;
    EXPECT_EQ(occurrences(log, ">>> LIST -la\r\n"), 1);
    EXPECT_FALSE(failed());
    EXPECT_EQ(occurrences(log, ">>> MODE Z\r\n"), std::string(ch.name) == "ModeZ" ? 1 : 0);
    EXPECT_EQ(log.find("Compression saved"), std::string::npos);

    // A head view opens once more than 64 KiB arrived and stops the rest with ABOR.
    c.downloadFile("big.bin", 0, folder.path.string(), true, false, 0);
    ASSERT_TRUE(waitDownloads(4)) << c.transferLog();
    const std::string head = test::readFile(downloads[3].first);
    EXPECT_GT(head.size(), 65536u);
    EXPECT_EQ(head, big.substr(0, head.size()));
    EXPECT_EQ(downloads[3].second, "");
    EXPECT_NE(c.transferLog().find(">>> ABOR\r\n"), std::string::npos);
}

TEST_P(FTPTransferPeer, UploadsUnderATemporaryNameKeepTheOldFileAndResumeOnlyACutJob) {
    const auto& ch = GetParam();
    PeerFolder folder;
    const std::string bytes = randomBytes(400000, 5) + std::string(200000, 'z');
    folder.put("index.html", "old contents");
    const fs::path local = platform::Sandbox::documents() / "local.bin";
    fs::create_directories(local.parent_path());
    test::writeFile(local, bytes);
    const fs::path empty = platform::Sandbox::documents() / "empty.txt";
    test::writeFile(empty, "");

    auto& c = make(ch.portKey, ch.tls, ch.implicit);
    const std::string remote = folder.path.string();
    c.uploadFile("index.html", local.string(), remote, false, 0);
    ASSERT_TRUE(waitUploads(1)) << c.transferLog();
    EXPECT_EQ(test::readFile(folder.path / "index.html"), bytes);
    EXPECT_EQ(test::readFile(folder.path / "index.old.html"), "old contents");
    EXPECT_FALSE(fs::exists(folder.path / "index.upload.html"));
    ASSERT_TRUE(waitIdle());
    const std::string first = c.transferLog();
    EXPECT_NE(first.find(">>> STOR index.upload.html\r\n"), std::string::npos);
    EXPECT_EQ(first.find(">>> REST"), std::string::npos);
    EXPECT_EQ(occurrences(first, "*** Compression saved "), std::string(ch.name) == "ModeZ" ? 1 : 0);

    // An empty file stays empty on the server.
    c.uploadFile("empty.txt", empty.string(), remote, true, 0);
    ASSERT_TRUE(waitUploads(2)) << c.transferLog();
    ASSERT_TRUE(fs::exists(folder.path / "empty.txt"));
    EXPECT_EQ(fs::file_size(folder.path / "empty.txt"), 0u);
    ASSERT_TRUE(waitIdle());

    // Bytes held in memory take the same way, under a temporary name and compressed with MODE Z;
    // an empty buffer also stays empty.
    const std::string picture = randomBytes(70000, 7) + std::string(50000, 'p');
    c.uploadFile("photo.jpg", std::string(picture), remote, false);
    ASSERT_TRUE(waitUploads(3)) << c.transferLog();
    EXPECT_EQ(test::readFile(folder.path / "photo.jpg"), picture);
    ASSERT_TRUE(waitIdle());
    c.uploadFile("blank.txt", std::string(), remote, false);
    ASSERT_TRUE(waitUploads(4)) << c.transferLog();
    ASSERT_TRUE(fs::exists(folder.path / "blank.txt"));
    EXPECT_EQ(fs::file_size(folder.path / "blank.txt"), 0u);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(occurrences(c.transferLog(), ">>> STOR photo.upload.jpg\r\n"), 1);
    // proftpd gives no TLS 1.3 ticket on an upload's data connection: the third one logs in anew.
    const bool ticketless = std::string(ch.name) == "ModeZ";
    EXPECT_EQ(occurrences(c.transferLog(), "!!! No TLS session left") > 0, ticketless);

    // A cut upload of this job continues at the server's size; without the job's offset the
    // same partial copy is replaced from the start.
    struct ResumeCase {
        int64_t jobOffset;
        bool resumes;
    } cases[] = {{300000, true}, {0, false}, {200000, false}};
    std::size_t done = 4;
    // The proftpd peer does not allow a restarted STOR (AllowStoreRestart is off).
    if (std::string(ch.name) == "ModeZ") return;
    for (const auto& rc : cases) {
        SCOPED_TRACE(rc.jobOffset);
        folder.put("data.upload.bin", bytes.substr(0, 270000) + (rc.resumes ? "" : std::string(10, 'x')));
        const std::size_t logBefore = c.transferLog().size();
        c.uploadFile("data.bin", local.string(), remote, false, rc.jobOffset);
        ASSERT_TRUE(waitUploads(++done)) << c.transferLog();
        EXPECT_EQ(test::readFile(folder.path / "data.bin"), bytes);
        const std::string log = c.transferLog().substr(logBefore);
        EXPECT_EQ(log.find(">>> REST 270000\r\n") != std::string::npos, rc.resumes) << log;
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_FALSE(failed());
}

TEST_F(FTPTransferVsftpdPeer, AListingThatReconnectsShowsItsOwnFolderNotTheAddresss) {
    PeerFolder folder;
    fs::create_directory(folder.path / "sub");
    PeerFolder::giveToPeerUser(folder.path / "sub");
    folder.put("sub/inner.txt", "x");
    auto& c = make("VSFTPD_PLAIN_PORT", false, false, "/" + folder.path.filename().string());
    c.changeDirectory("");
    ASSERT_TRUE(waitListings(1)) << c.transferLog();
    EXPECT_EQ(listedFolders[0], folder.path.string());
    ASSERT_TRUE(waitIdle());
    c.disconnectFromServer();
    ASSERT_TRUE(test::waitUntil([&] { return !c.isStreamConnected(); }, 10));
    c.changeDirectory((folder.path / "sub").string());
    ASSERT_TRUE(waitListings(2)) << c.transferLog();
    EXPECT_EQ(listedFolders[1], (folder.path / "sub").string());
    EXPECT_EQ(names(listings[1]), std::vector<std::string>{"inner.txt"});
}

TEST_F(FTPTransferVsftpdPeer, AServerThatRefusesRenamesGetsTheFileDirectlyAndIsRemembered) {
    PeerFolder folder;
    folder.put("index.html", "old contents");
    const std::string bytes = randomBytes(300000, 9);
    const fs::path local = platform::Sandbox::documents() / "local.bin";
    fs::create_directories(local.parent_path());
    test::writeFile(local, bytes);
    const std::string user = test::requirePeerSetting("PEER_USER");
    const std::string key = "no-renaming-127.0.0.1-" + user;
    const std::string remote = folder.path.string();

    auto& c = make("VSFTPD_NORENAME_PORT", false, false);
    c.uploadFile("index.html", local.string(), remote, false, 0);
    ASSERT_TRUE(waitUploads(1)) << c.transferLog();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(test::readFile(folder.path / "index.html"), bytes);
    const std::string first = c.transferLog();
    const auto temporary = first.find(">>> STOR index.upload.html\r\n");
    const auto refused = first.find("!!! Error Renaming.  Setting to upload the file directly and retrying...\r\n");
    const auto direct = first.find(">>> STOR index.html\r\n");
    EXPECT_TRUE(temporary < refused && refused < direct && direct != std::string::npos) << first;
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(key), "1");

    // A new connection to the same server and user uploads directly from the start.
    test::writeFile(local, "second");
    auto& again = make("VSFTPD_NORENAME_PORT", false, false);
    again.uploadFile("index.html", local.string(), remote, false, 0);
    ASSERT_TRUE(waitUploads(2)) << again.transferLog();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(test::readFile(folder.path / "index.html"), "second");
    const std::string second = again.transferLog();
    EXPECT_EQ(second.find(">>> RNFR"), std::string::npos) << second;
    EXPECT_EQ(second.find(".upload."), std::string::npos) << second;
    EXPECT_FALSE(failed());
}

// The connection's own cut (the person's Disconnect, the connection's end) between a queued
// upload's temporary copy and its name, held where the relay keeps back the server's answer to one
// of the renaming steps: the cut is no refusal of renames. Nothing is told or remembered, and the
// job's next run goes through the temporary name again; wherever the cut fell, the file the job
// replaces stays the backup. The queue's own connection keeps it too for a job that recorded
// nothing of it (one queued by an earlier version), once the name's size is answered as missing.
TEST_F(FTPTransferVsftpdPeer, AnUploadCutAtItsRenamesLearnsNothingAndRunsAgainThroughTheTemporaryName) {
    PeerFolder folder;
    const std::string bytes = randomBytes(300000, 11);
    const fs::path local = platform::Sandbox::documents() / "local.bin";
    fs::create_directories(local.parent_path());
    test::writeFile(local, bytes);
    const std::string key = "no-renaming-127.0.0.1-" + test::requirePeerSetting("PEER_USER");
    const fs::path name = folder.path / "up.bin", old = folder.path / "up.old.bin", temp = folder.path / "up.upload.bin";
    auto renamedInPlace = [&] {
        std::error_code ec;
        return fs::file_size(name, ec) == bytes.size();
    };
    struct Case {
        const char* server;  // its port's key; proftpd over TLS
        const char* held;
        bool connectionEnds;  // else Disconnect
        std::function<bool()> heldOnce;
        bool nameUntouched;  // the cut came before any rename
        bool recorded = true;  // else run again with no record of the backup, on the queue's connection
    };
    const char* const vsftpd = "VSFTPD_PLAIN_PORT";
    const char* const proftpd = "PROFTPD_PORT";
    const std::vector<Case> cases = {
        {vsftpd, "the backup removed", false, [&] { return !fs::exists(old); }, true},
        {vsftpd, "the name renamed to the backup", false, [&] { return !fs::exists(name); }, false},
        {vsftpd, "the name renamed to the backup, the connection ending", true, [&] { return !fs::exists(name); },
         false},
        {vsftpd, "the temporary copy renamed to the name", false, renamedInPlace, false},
        {vsftpd, "the temporary copy renamed to the name, the connection ending", true, renamedInPlace, false},
        {proftpd, "the name renamed to the backup", false, [&] { return !fs::exists(name); }, false},
        {proftpd, "the temporary copy renamed to the name", false, renamedInPlace, false},
        {vsftpd, "the name renamed to the backup, run again unrecorded", false, [&] { return !fs::exists(name); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + ": " + c.held);
        const bool tls = c.server == proftpd;
        test::RecordingTransferQueue queue;  // what the job recorded of its backup
        const FTPQueueJob job{42, ""};
        platform::UserDefaults::standard().removeObjectForKey(key);
        fs::remove(temp);
        folder.put("up.bin", "PREVIOUS");
        folder.put("up.old.bin", "OLDER");
        test::TcpRelay relay(test::requirePeerPort(c.server));
        relay.holdWhen(c.heldOnce);
        const std::size_t uploaded = uploads.size();
        auto& cut = make(relay.port, tls);
        cut.uploadFile("up.bin", local.string(), folder.path.string(), false, 0, job);
        ASSERT_TRUE(test::waitUntil([&] { return relay.holding() || failed(); }, 60) && relay.holding()) << cut.transferLog();
        if (c.connectionEnds) {
            connection.reset();
        } else {
            cut.disconnectFromServer();
            ASSERT_TRUE(waitIdle());
        }
        test::pumpMain();
        EXPECT_FALSE(failed());
        EXPECT_EQ(uploads.size(), uploaded);
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey(key), "");
        if (c.nameUntouched) {
            EXPECT_EQ(test::readFile(name), "PREVIOUS");
        }

        auto& again = make(c.server, tls);
        if (c.recorded) {
            again.uploadFile("up.bin", local.string(), folder.path.string(), false, 0, job);
        } else {
            again.mainConnection = false;  // asks for the name's size first
            again.uploadFile("up.bin", local.string(), folder.path.string(), false, 0, FTPQueueJob{43, "", ""});
        }
        ASSERT_TRUE(waitUploads(uploaded + 1)) << again.transferLog();
        ASSERT_TRUE(waitIdle());
        EXPECT_NE(again.transferLog().find(">>> STOR up.upload.bin\r\n"), std::string::npos) << again.transferLog();
        EXPECT_EQ(test::readFile(name), bytes);
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_TRUE(test::readFile(old) == "PREVIOUS") << "the backup is not the replaced file";
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey(key), "");
        EXPECT_FALSE(failed());
    }
}

TEST_F(FTPTransferVsftpdPeer, AnEditRecordEndsOnlyWithTheUploadOfTheCopyItNames) {
    PeerFolder folder;
    auto& settings = platform::UserDefaults::standard();
    const fs::path copy = platform::Sandbox::tmp() / "edit" / "index.html";
    const fs::path other = platform::Sandbox::documents() / "other.txt";
    test::writeFile(copy, "edited");
    test::writeFile(other, "other");
    settings.setObject(copy.string(), "0-EditingFTPFile");
    settings.setObject("index.html", "0-EditingFileName");
    settings.setObject("ftps", "0-EditingProtocol");
    // The older unprefixed record names a file outside the temporary folder: its upload ends the
    // record but leaves the file.
    settings.setObject(other.string(), "EditingFTPFile");

    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    // Another file's upload leaves the slot's edit going on alone.
    c.uploadFile("other.txt", other.string(), folder.path.string(), true, 0);
    ASSERT_TRUE(waitUploads(1)) << c.transferLog();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(settings.stringForKey("0-EditingFTPFile"), copy.string());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(settings.stringForKey("EditingFTPFile"), "");
    EXPECT_TRUE(fs::exists(other));

    c.uploadFile("index.html", copy.string(), folder.path.string(), true, 0);
    ASSERT_TRUE(waitUploads(2)) << c.transferLog();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(test::readFile(folder.path / "index.html"), "edited");
    EXPECT_EQ(settings.stringForKey("0-EditingFTPFile"), "");
    EXPECT_EQ(settings.stringForKey("0-EditingFileName"), "");
    EXPECT_EQ(settings.stringForKey("0-EditingProtocol"), "");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(failed());
}

// A download of a name another holds (a saved edit a queued upload is still to send, an open
// editor's copy; "cfg.old" takes the name "cfg") writes beside that copy, which keeps its bytes.
TEST_F(FTPTransferVsftpdPeer, ADownloadWritesBesideTheCopyAnUploadOrAnEditorHolds) {
    PeerFolder folder;
    folder.put("cfg.old", "OTHER FILE");
    test::RecordingTransferQueue queue;
    setTransferQueueServices(&queue);
    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    enum class Holder { nobody, queuedUpload, openEditor };
    fs::path copy;
    for (const Holder holder : {Holder::nobody, Holder::queuedUpload, Holder::openEditor}) {
        SCOPED_TRACE(static_cast<int>(holder));
        if (!copy.empty()) test::writeFile(copy, "SAVED EDIT");
        queue.uploadSources = holder == Holder::queuedUpload ? std::vector<std::string>{copy.string()}
                                                             : std::vector<std::string>{};
        std::optional<HeldLocalFiles::Hold> editor;
        if (holder == Holder::openEditor) editor.emplace(copy.string());
        const std::size_t n = downloads.size() + 1;
        c.downloadFile("cfg.old", 0, folder.path.string(), false, false, 0);
        ASSERT_TRUE(waitDownloads(n)) << c.transferLog();
        ASSERT_TRUE(waitIdle());
        const fs::path written = downloads.back().first;
        EXPECT_EQ(test::readFile(written), "OTHER FILE");
        if (holder == Holder::nobody) {
            EXPECT_EQ(written.filename(), "cfg");
            copy = written;
            continue;
        }
        EXPECT_EQ(written, copy.parent_path() / "cfg-2");
        EXPECT_EQ(test::readFile(copy), "SAVED EDIT");
        fs::remove(written);
    }
    setTransferQueueServices(nullptr);
    EXPECT_FALSE(failed());
}

TEST_F(FTPTransferVsftpdPeer, ARefusedPASVFallsBackToPORTForListingsDownloadsAndUploads) {
    PeerFolder folder;
    const std::string big = randomBytes(300000, 11);
    folder.put("big.bin", big);
    const fs::path local = platform::Sandbox::documents() / "up.bin";
    fs::create_directories(local.parent_path());
    test::writeFile(local, big.substr(1000));

    auto& c = make("VSFTPD_NOPASV_PORT", false, false);
    c.changeDirectory(folder.path.string());
    ASSERT_TRUE(waitListings(1)) << c.transferLog();
    EXPECT_EQ(names(listings[0]), (std::vector<std::string>{"big.bin"}));
    ASSERT_TRUE(waitIdle());
    c.downloadFile("big.bin", 0, folder.path.string(), false, false, 0);
    ASSERT_TRUE(waitDownloads(1)) << c.transferLog();
    EXPECT_EQ(test::readFile(downloads[0].first), big);
    ASSERT_TRUE(waitIdle());
    c.uploadFile("up.bin", local.string(), folder.path.string(), true, 0);
    ASSERT_TRUE(waitUploads(1)) << c.transferLog();
    EXPECT_EQ(test::readFile(folder.path / "up.bin"), big.substr(1000));
    ASSERT_TRUE(waitIdle());

    // PASV is asked once; after its refusal every data connection is active.
    const std::string log = c.transferLog();
    EXPECT_EQ(occurrences(log, ">>> PASV\r\n"), 1) << log;
    EXPECT_EQ(occurrences(log, "!!! No PASV allowed? Trying PORT...\r\n"), 1) << log;
    EXPECT_EQ(occurrences(log, ">>> PORT 127,0,0,1,"), 3) << log;
    EXPECT_FALSE(failed());
}

TEST_F(FTPTransferVsftpdPeer, FileOperationsChangeTheServersFolder) {
    PeerFolder folder;
    folder.put("a.txt", "a");
    folder.put("c.txt", "c");
    folder.put("d.txt", "d");
    fs::create_directory(folder.path / "full");
    PeerFolder::giveToPeerUser(folder.path / "full");
    folder.put("full/inside.txt", "x");
    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    const std::string remote = folder.path.string();
    auto perms = [&](const char* name) { return fs::status(folder.path / name).permissions() & fs::perms::mask; };
    auto commandsSince = [&](std::size_t from) { return tw::commandsSince(c, from); };

    c.makeDirectory("made", remote);
    ASSERT_TRUE(test::waitUntil([&] { return fs::is_directory(folder.path / "made") || failed(); }, 20));
    ASSERT_TRUE(waitIdle());

    // In the current folder a rename sends only RNFR and RNTO.
    std::size_t mark = c.transferLog().size();
    c.renameFile("a.txt", "b.txt", remote);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(folder.path / "b.txt") || failed(); }, 20));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(commandsSince(mark), (std::vector<std::string>{"RNFR a.txt", "RNTO b.txt"}));

    c.chmodFile("b.txt", remote, "600");
    ASSERT_TRUE(test::waitUntil([&] { return perms("b.txt") == fs::perms(0600) || failed(); }, 20));
    ASSERT_TRUE(waitIdle());

    c.doRawFTPCommand("SITE CHMOD 640 c.txt", remote);
    ASSERT_TRUE(test::waitUntil([&] { return perms("c.txt") == fs::perms(0640) || failed(); }, 20));
    ASSERT_TRUE(test::waitUntil([&] { return !alertsEmpty(); }, 20));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(alerts.back().message.rfind("200 ", 0), 0u) << alerts.back().message;
        alerts.clear();
    }
    ASSERT_TRUE(waitIdle());

    c.deleteFileBatch({"c.txt", "d.txt"}, remote, false);
    ASSERT_TRUE(test::waitUntil([&] { return !fs::exists(folder.path / "d.txt") || failed(); }, 20));
    EXPECT_FALSE(fs::exists(folder.path / "c.txt"));
    ASSERT_TRUE(waitIdle());

    mark = c.transferLog().size();
    c.deleteFile("made", remote, true);
    ASSERT_TRUE(test::waitUntil([&] { return !fs::exists(folder.path / "made") || failed(); }, 20));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(commandsSince(mark),
              (std::vector<std::string>{"CWD " + remote, "PWD", "DELE " + remote + "/made/*", "RMD made"}));
    EXPECT_FALSE(failed());

    // A folder that still holds files is refused with the hint.
    c.deleteFile("full", remote, true);
    ASSERT_TRUE(test::waitUntil([&] { return !alertsEmpty(); }, 20));
    std::lock_guard lock(mutex);
    EXPECT_NE(alerts.back().message.find("\n(You may need to delete files in this folder before deleting the folder.)"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(folder.path / "full/inside.txt"));
}

// No real server can be stopped at an exact byte: this one sends half of what SIZE announced on
// the data connection and then drops both connections.
void cutHalfWay(test::LoopbackFTPServer& server, int c) {
    using Server = test::LoopbackFTPServer;
    Server::say(c, "220 fake\r\n");
    while (auto command = server.nextCommand(c)) {
        const std::string verb = command->substr(0, command->find(' '));
        if (verb == "USER") Server::say(c, "331 pass\r\n");
        else if (verb == "PASS") Server::say(c, "230 in\r\n");
        else if (verb == "PWD") Server::say(c, "257 \"/\"\r\n");
        else if (verb == "SIZE") Server::say(c, "213 200000\r\n");
        else if (verb == "PASV") Server::say(c, server.passiveReply());
        else if (verb == "RETR") {
            int d = server.acceptData();
            Server::say(c, "150 here\r\n");
            if (d >= 0) {
                std::string half(100000, 'n');
                (void)!::send(d, half.data(), half.size(), MSG_NOSIGNAL);
                ::close(d);
            }
            return;  // the server dies: no completion reply
        } else if (verb == "FEAT") Server::say(c, "211 end\r\n");
        else Server::say(c, "200 ok\r\n");
    }
}

// Needs no peer (labelled unit): the scripted server stands in, the fixture only records.
class FTPTransferCuttingServer : public test::FTPPeerFixture {};

TEST_F(FTPTransferCuttingServer, ADownloadCutByTheServerLeavesTheSavedCopyIntact) {
    test::LoopbackFTPServer server(cutHalfWay);
    const fs::path saved = platform::Sandbox::documents() / "Files" / "report.bin";
    fs::create_directories(saved.parent_path());
    test::writeFile(saved, "the good copy");
    connection = std::make_unique<FTPConnection>();
    auto& c = *connection;
    c.serverAddress = "127.0.0.1:" + std::to_string(server.controlPort);
    c.loginUser = "someone";
    c.loginPass = "pw";
    c.skipSSL = true;
    c.mainConnection = true;
    c.showAlert = [this](const FTPAlert& alert) {
        std::lock_guard lock(mutex);
        alerts.push_back(alert);
    };
    c.downloadFinished = [this](const std::string& temp, const std::string& s) { downloads.push_back({temp, s}); };
    c.downloadFile("report.bin", 0, "/", false, false, 0);
    ASSERT_TRUE(test::waitUntil([&] { return c.transferLog().find(">>> RETR") != std::string::npos; }, 20));
    ASSERT_TRUE(test::waitUntil([&] { return !c.isStreamConnected(); }, 20)) << c.transferLog();
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(test::readFile(saved), "the good copy");
    EXPECT_FALSE(fs::exists(saved.string() + ".tw-part"));
}

// No real server here closes at an exact command: this one takes the upload under its temporary
// name, then answers the rename of that copy with 421 and closes, as a server shutting down does.
void closesAtTheRename(test::LoopbackFTPServer& server, int c) {
    using Server = test::LoopbackFTPServer;
    Server::say(c, "220 fake\r\n");
    bool stored = false;
    while (auto command = server.nextCommand(c)) {
        const std::string verb = command->substr(0, command->find(' '));
        if (verb == "USER") Server::say(c, "331 pass\r\n");
        else if (verb == "PASS") Server::say(c, "230 in\r\n");
        else if (verb == "PWD") Server::say(c, "257 \"/\"\r\n");
        else if (verb == "SIZE") Server::say(c, "550 no such file\r\n");
        else if (verb == "PASV") Server::say(c, server.passiveReply());
        else if (verb == "STOR") {
            int d = server.acceptData();
            Server::say(c, "150 go\r\n");
            char buffer[65536];
            while (d >= 0 && Server::readable(d, 10000) && ::recv(d, buffer, sizeof buffer, 0) > 0) {
            }
            if (d >= 0) ::close(d);
            Server::say(c, "226 stored\r\n");
            stored = true;
        } else if (verb == "RNFR" && stored && command->find(".upload") != std::string::npos) {
            Server::say(c, "421 Service not available, closing control connection.\r\n");
            return;
        } else if (verb == "RNFR") Server::say(c, "350 ready\r\n");
        else if (verb == "FEAT") Server::say(c, "211 end\r\n");
        else Server::say(c, "250 ok\r\n");
    }
}

// A server that closes as the upload's temporary copy is to take its name has refused nothing:
// the upload is told as failed, and neither the server's refusal of renames is remembered nor the
// file sent again under its name.
TEST_F(FTPTransferCuttingServer, AServerClosingAtTheRenamesIsNoRefusalOfRenames) {
    test::LoopbackFTPServer server(closesAtTheRename);
    const fs::path local = platform::Sandbox::documents() / "up.bin";
    fs::create_directories(local.parent_path());
    test::writeFile(local, randomBytes(100000, 5));
    const std::string key = "no-renaming-127.0.0.1-someone";
    platform::UserDefaults::standard().removeObjectForKey(key);
    test::RecordingTransferQueue queue;
    auto& c = make(server.controlPort, false);
    c.loginUser = "someone";
    c.uploadFile("up.bin", local.string(), "/", false, 0, FTPQueueJob{42, "", ""});
    ASSERT_TRUE(test::waitUntil([&] { return failed(); }, 30)) << c.transferLog();
    EXPECT_NE(c.transferLog().find("421 Service not available"), std::string::npos) << c.transferLog();
    EXPECT_EQ(c.transferLog().find("!!! Error Renaming."), std::string::npos) << c.transferLog();
    EXPECT_EQ(c.transferLog().find(">>> STOR up.bin\r\n"), std::string::npos) << c.transferLog();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(key), "");
    EXPECT_TRUE(uploads.empty());
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = test::readFile(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent)
            children.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
    return children;
}

// Kills the vsftpd session (both of its processes) that works in folder. Only that one: the
// master is shared, and other tests running beside this one have sessions of their own there.
bool killSessionIn(pid_t master, const fs::path& folder) {
    const fs::path where = fs::weakly_canonical(folder);
    bool killed = false;
    for (pid_t session : childrenOf(master)) {
        std::vector<pid_t> processes{session};
        for (pid_t child : childrenOf(session)) processes.push_back(child);
        bool inFolder = false;
        for (pid_t p : processes) {
            std::error_code ec;
            inFolder = inFolder || fs::read_symlink("/proc/" + std::to_string(p) + "/cwd", ec) == where;
        }
        if (!inFolder) continue;
        for (pid_t p : processes) ::kill(p, SIGKILL);
        killed = true;
    }
    return killed;
}

TEST_F(FTPTransferVsftpdPeer, ADownloadWhoseServerIsKilledLeavesTheSavedCopyIntact) {
    PeerFolder folder;
    folder.put("report.bin", randomBytes(4'000'000, 4));
    const fs::path saved = platform::Sandbox::documents() / "Files" / "report.bin";
    fs::create_directories(saved.parent_path());
    test::writeFile(saved, "the good copy");
    test::RecordingTransferQueue queue;
    auto& c = make("VSFTPD_SLOW_PORT", false, false);
    c.downloadFile("report.bin", 0, folder.path.string(), false, false, 0);
    // The server sends about 100 kB/s: the file is far from complete when its session dies.
    const fs::path partial = platform::Sandbox::tmp() / "report.bin";
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::error_code ec;
            const auto size = fs::file_size(partial, ec);
            return (!ec && size > 200'000) || failed();
        },
        30))
        << c.transferLog();
    ASSERT_TRUE(killSessionIn(static_cast<pid_t>(std::stol(test::requirePeerSetting("VSFTPD_SLOW_PID"))), folder.path));
    std::error_code ec;
    EXPECT_LT(fs::file_size(partial, ec), 4'000'000u);
    ASSERT_TRUE(test::waitUntil([&] { return !c.isStreamConnected(); }, 20)) << c.transferLog();
    // The queue keeps the job for another try.
    ASSERT_TRUE(test::waitUntil([&] { return queue.count("abort") > 0; }, 5));
    EXPECT_EQ(queue.calls().back(), "abort 100");
    EXPECT_EQ(queue.count("done"), 0);
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(test::readFile(saved), "the good copy");
    EXPECT_FALSE(fs::exists(saved.string() + ".tw-part"));
}

TEST_F(FTPTransferVsftpdPeer, DownloadsLandInTheSavedFilesFolderTheSettingChooses) {
    PeerFolder folder;
    folder.put("b.zip", "zip bytes");
    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    const std::string remote = folder.path.string();
    const fs::path documents = platform::Sandbox::documents();
    struct Layout {
        const char* value;
        fs::path folder;
        std::optional<std::string> shown = std::nullopt;  // the Saved Files folder shown last
    } layouts[] = {
        {"0", documents / "Files"},
        {"0", documents / "Files/Sub", "Files/Sub"},
        // The Documents view's folder string stands for Documents, not its hidden "iTunes".
        {"0", documents, "./iTunes"},
        {"1", documents / "Files/127.0.0.1", "./iTunes"},
        {"2", documents / "Files/zip"},
        {"3", documents / "Files/127.0.0.1/zip"},
        {"5", documents / ("Files/127.0.0.1" + remote)},
        {"9", documents / "Files"},
    };
    std::size_t n = 0;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.value);
        platform::UserDefaults::standard().setObject(layout.value, kDefaultDownloadFolderKey);
        currentLocalFolder = layout.shown;
        c.downloadFile("b.zip", 0, remote, false, false, 0);
        ASSERT_TRUE(waitDownloads(++n)) << c.transferLog();
        EXPECT_EQ(fs::path(downloads.back().second), layout.folder / "b.zip");
        EXPECT_EQ(test::readFile(layout.folder / "b.zip"), "zip bytes");
        ASSERT_TRUE(waitIdle());
    }
    currentLocalFolder.reset();
    EXPECT_FALSE(fs::exists(documents / "iTunes" / "b.zip"));
    platform::UserDefaults::standard().removeObjectForKey(kDefaultDownloadFolderKey);
}

// A download only saved goes into place in one step; one that is opened keeps its temporary
// file; a temporary folder on another file system is copied from. Each replaces the old copy.
TEST_F(FTPTransferVsftpdPeer, ADownloadReplacesItsSavedCopyWholeWhereverItsTemporaryFolderLies) {
    PeerFolder folder;
    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    const fs::path saved = platform::Sandbox::savedFiles() / "r.bin";
    const fs::path otherDisk = fs::path("/dev/shm") / ("tw-temp-" + std::to_string(::getpid()));
    fs::create_directories(otherDisk);
    const struct {
        const char* name;
        fs::path temp;
        bool justDownload;
    } cases[] = {
        {"saved only", platform::Sandbox::tmp(), true},
        {"opened", platform::Sandbox::tmp(), false},
        {"saved only, other disk", otherDisk, true},
        {"opened, other disk", otherDisk, false},
    };
    unsigned seed = 60;
    std::size_t n = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string bytes = randomBytes(300'000, ++seed);
        folder.put("r.bin", bytes);
        fs::create_directories(saved.parent_path());
        test::writeFile(saved, "the old copy");
        struct TempFolder {
            explicit TempFolder(const fs::path& p) { globalTempPath = p.string(); }
            ~TempFolder() { globalTempPath.clear(); }
        } temp(row.temp);
        c.downloadFile("r.bin", 0, folder.path.string(), false, false, 0, row.justDownload);
        ASSERT_TRUE(waitDownloads(++n)) << c.transferLog();
        EXPECT_EQ(fs::path(downloads.back().second), saved);
        EXPECT_EQ(test::readFile(saved), bytes);
        EXPECT_FALSE(fs::exists(saved.string() + ".tw-part"));
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(fs::exists(row.temp / "r.bin"), !row.justDownload);
        if (!row.justDownload) {
            EXPECT_EQ(test::readFile(row.temp / "r.bin"), bytes);
        }
        fs::remove(row.temp / "r.bin");
    }
    fs::remove_all(otherDisk);
    // A link made in a shell at the Saved Files name, leading out: refused, nothing outside is
    // replaced, and the download waits in the temporary folder for another try.
    test::ScratchDir outside("outside");
    test::writeFile(outside / "secret", "keep");
    fs::remove(saved);
    fs::create_symlink(outside / "secret", saved);
    folder.put("r.bin", "new bytes");
    c.downloadFile("r.bin", 0, folder.path.string(), false, false, 0, true);
    ASSERT_TRUE(test::waitUntil([&] { return failed(); }, 30)) << c.transferLog();
    EXPECT_EQ(test::readFile(outside / "secret"), "keep");
    EXPECT_TRUE(fs::is_symlink(saved));
    EXPECT_EQ(test::readFile(platform::Sandbox::tmp() / "r.bin"), "new bytes");
}

TEST_F(FTPTransferVsftpdPeer, ADownloadToAFullDiskFailsWithTheSystemsReasonAndIsNotSaved) {
    PeerFolder folder;
    folder.put("full.bin", test::randomBytes(400000, 41));
    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    DownloadFileWriter::redirectForTests("/dev/full");
    c.downloadFile("full.bin", 0, folder.path.string(), false, false, 0, true);
    const bool reported = test::waitUntil([&] { return failed(); }, 30);
    DownloadFileWriter::redirectForTests("");
    ASSERT_TRUE(reported) << c.transferLog();
    std::lock_guard lock(mutex);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "The download could not be written: No space left on device");
    EXPECT_TRUE(downloads.empty());
    EXPECT_FALSE(fs::exists(platform::Sandbox::savedFiles() / "full.bin"));
    EXPECT_NE(c.transferLog().find("!!! The download could not be written: No space left on device\r\n"),
              std::string::npos);
}

TEST_F(FTPTransferVsftpdPeer, AQueueDownloadNamesItsJobAndFolder) {
    PeerFolder folder;
    folder.put("job.bin", "queued bytes");
    setModified(folder.path / "job.bin", 1767323045);  // 2026-01-02 03:04:05 UTC
    test::RecordingTransferQueue queue;
    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    c.mainConnection = false;
    c.downloadFile("job.bin", 0, folder.path.string(), 0, FTPQueueJob{42, "Files/From Queue", ""});
    ASSERT_TRUE(waitDownloads(1)) << c.transferLog();
    const fs::path saved = platform::Sandbox::documents() / "Files/From Queue/job.bin";
    EXPECT_EQ(fs::path(downloads[0].second), saved);
    EXPECT_EQ(test::readFile(saved), "queued bytes");
    ASSERT_TRUE(test::waitUntil([&] { return queue.count("done") > 0; }, 10));
    // Its own job: nothing registered; the size, the server copy's time and the end reported to it.
    EXPECT_EQ(queue.calls(), (std::vector<std::string>{"size 42 12", "version 42 20260102030405", "done 42"}));
    EXPECT_EQ(c.batchPK(), 42);
}

// Downloads one after another from one folder change folder and type once; a raw command may
// have changed either, so the next download sets both again.
TEST_F(FTPTransferVsftpdPeer, DownloadsInARowSkipTheFolderAndTypeTheSessionAlreadyHas) {
    PeerFolder folder;
    fs::create_directory(folder.path / "sub");
    PeerFolder::giveToPeerUser(folder.path / "sub");
    folder.put("a.bin", "first");
    folder.put("b.bin", "second");
    folder.put("sub/c.bin", "third");
    const std::string remote = folder.path.string(), sub = (folder.path / "sub").string();
    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    c.changeDirectory(remote);
    ASSERT_TRUE(waitListings(1)) << c.transferLog();
    ASSERT_TRUE(waitIdle());
    using V = std::vector<std::string>;
    struct Step {
        const char* raw;  // a raw command sent before the download, or nullptr
        const char* name;
        std::string folder;
        const char* bytes;
        V commands;
    };
    const Step steps[] = {
        {nullptr, "a.bin", remote, "first", {"TYPE I", "SIZE a.bin", "PASV", "RETR a.bin"}},
        {nullptr, "b.bin", remote, "second", {"SIZE b.bin", "PASV", "RETR b.bin"}},
        {nullptr, "c.bin", sub, "third", {"CWD " + sub, "PWD", "SIZE c.bin", "PASV", "RETR c.bin"}},
        {"TYPE A", "a.bin", remote, "first", {"TYPE A", "CWD " + remote, "PWD", "TYPE I", "SIZE a.bin", "PASV", "RETR a.bin"}},
    };
    std::size_t n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.raw ? step.raw : "") + " " + step.folder + "/" + step.name);
        const std::size_t mark = c.transferLog().size();
        if (step.raw) {
            c.doRawFTPCommand(step.raw, sub);
            ASSERT_TRUE(test::waitUntil([&] { return !alertsEmpty(); }, 20)) << c.transferLog();
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(alerts.back().message.rfind("200 ", 0), 0u) << alerts.back().message;
                alerts.clear();
            }
            ASSERT_TRUE(waitIdle());
        }
        c.downloadFile(step.name, 0, step.folder, false, false, 0);
        ASSERT_TRUE(waitDownloads(++n)) << c.transferLog();
        EXPECT_EQ(test::readFile(downloads.back().first), step.bytes);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(commandsSince(c, mark), step.commands);
    }
    EXPECT_FALSE(failed());
}

TEST_F(FTPTransferVsftpdPeer, FolderDownloadQueuesTheTreeLevelByLevel) {
    PeerFolder folder;
    fs::create_directories(folder.path / "A/B/C");
    for (const char* sub : {"A", "A/B", "A/B/C"}) PeerFolder::giveToPeerUser(folder.path / sub);
    folder.put("A/same.txt", "12345");
    folder.put("A/B/differs.txt", "1234567");
    folder.put("A/B/C/deep.txt", "deep");
    folder.put("A/B/C/.hidden", "h");
    // Local copies: one of the same size (skipped), one of another size (queued again).
    const fs::path local = platform::Sandbox::documents() / "Files/A";
    fs::create_directories(local / "B");
    test::writeFile(local / "same.txt", "abcde");
    test::writeFile(local / "B/differs.txt", "abc");

    test::RecordingTransferQueue queue;
    // No Saved Files folder shown yet (a fresh start): the tree goes into Files, as a file would.
    currentLocalFolder.reset();
    auto& c = make("VSFTPD_PLAIN_PORT", false, false);
    const std::string remote = (folder.path / "A").string();
    c.batchDirectoryDownload("A", {7, ""});
    c.changeDirectory(remote);
    ASSERT_TRUE(test::waitUntil([&] { return queue.count("done") > 0 || failed(); }, 30)) << c.transferLog();
    EXPECT_EQ(queue.calls(), (std::vector<std::string>{"add 2 differs.txt " + remote + "/B ftp Files/A/B",
                                                       "add 2 deep.txt " + remote + "/B/C ftp Files/A/B/C",
                                                       "done 7"}));
    const std::string log = c.transferLog();
    const auto a = log.find(">>> CWD " + remote + "\r\n");
    const auto b = log.find(">>> CWD " + remote + "/B\r\n");
    const auto deep = log.find(">>> CWD " + remote + "/B/C\r\n");
    EXPECT_TRUE(a < b && b < deep && deep != std::string::npos) << log;
    EXPECT_TRUE(listings.empty());  // a folder download shows nothing in the browser
}

// Names stored in UTF-8 on a server that announces no UTF8 (vsftpd) and on one that does
// (proftpd), and on vsftpd names stored in ISO Latin 1 beside them: each is listed as the name
// shown, downloaded under that name, renamed and deleted by the bytes the listing brought.
class FTPNamesPeer : public test::FTPPeerFixture, public ::testing::WithParamInterface<Channel> {};

TEST_P(FTPNamesPeer, NamesStoredInUTF8ActOnTheNameTheListingShowed) {
    const auto& ch = GetParam();
    struct Name {
        std::string stored, shown;
    };
    std::vector<Name> stored = {{"café.txt", "café.txt"}, {"über.txt", "über.txt"},
                                {"\xE6\x96\x87.txt", "\xE6\x96\x87.txt"}};  // the last: 文
    if (std::string(ch.portKey) == "VSFTPD_PLAIN_PORT")
        stored.insert(stored.end(), {{"na\xEFve.txt", "na\xC3\xAFve.txt"}, {"\xE0 la.txt", "\xC3\xA0 la.txt"}});
    PeerFolder folder;
    for (const auto& name : stored) {
        folder.put(name.stored, "bytes of " + name.shown);
        folder.put("old " + name.stored, "x");
    }
    const std::string remote = folder.path.string();
    auto& c = make(ch.portKey, ch.tls, ch.implicit, "/" + folder.path.filename().string());
    c.changeDirectory("");
    ASSERT_TRUE(waitListings(1)) << c.transferLog();
    std::vector<std::string> want;
    for (const auto& name : stored) {
        want.push_back(name.shown);
        want.push_back("old " + name.shown);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(listings[0]), want);
    ASSERT_TRUE(waitIdle());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::string& name = stored[i].shown;
        SCOPED_TRACE(name);
        c.downloadFile(name, 0, remote, false, false, 0);
        ASSERT_TRUE(waitDownloads(i + 1)) << c.transferLog();
        EXPECT_EQ(fs::path(downloads[i].first).filename().string(), name);
        EXPECT_EQ(test::readFile(downloads[i].first), "bytes of " + name);
        ASSERT_TRUE(waitIdle());
        const std::string renamed = "renamed" + std::to_string(i) + ".txt";
        c.renameFile(name, renamed, remote);
        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(folder.path / renamed) || failed(); }, 20)) << c.transferLog();
        EXPECT_FALSE(fs::exists(folder.path / stored[i].stored));
        ASSERT_TRUE(waitIdle());
        c.deleteFile("old " + name, remote, false);
        ASSERT_TRUE(test::waitUntil([&] { return !fs::exists(folder.path / ("old " + stored[i].stored)) || failed(); }, 20))
            << c.transferLog();
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_FALSE(failed()) << c.transferLog();
}

// A queued download goes on from its partial file only while the server names the copy the part
// began from (MDTM): a copy replaced by another of the same size starts over, where a size check
// alone would join the start of one version to the rest of the other.
class FTPResumePeer : public test::FTPPeerFixture, public ::testing::WithParamInterface<Channel> {};

TEST_P(FTPResumePeer, AQueuedDownloadResumesOnlyTheServerCopyItsPartBeganFrom) {
    const auto& ch = GetParam();
    struct Row {
        const char* what;
        const char* version;  // the job's record of the copy its part began from
        bool resumes;
    };
    const Row rows[] = {
        {"the same copy", "20260102030405", true},
        {"another copy of the same size", "20250101000000", false},
        {"a part from before the copy was recorded", "", true},
    };
    test::RecordingTransferQueue queue;
    auto& c = make(ch.portKey, ch.tls, ch.implicit);
    c.mainConnection = false;
    int key = 60;
    std::size_t n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ++key;
        PeerFolder folder;
        const std::string server = randomBytes(750000, key);
        folder.put("v.bin", server);
        setModified(folder.path / "v.bin", 1767323045);  // 2026-01-02 03:04:05 UTC
        const std::string part(300000, 'P');
        test::writeFile(platform::Sandbox::tmp() / queueDownloadTempName(key, "v.bin"), part);
        const std::size_t logFrom = c.transferLog().size();
        c.downloadFile("v.bin", static_cast<int64_t>(server.size()), folder.path.string(),
                       static_cast<int64_t>(part.size()), FTPQueueJob{key, "Files/Resumed", row.version});
        ASSERT_TRUE(waitDownloads(++n)) << c.transferLog();
        // Compared whole, not printed: 750 kB.
        const std::string got = test::readFile(platform::Sandbox::documents() / "Files/Resumed/v.bin");
        EXPECT_TRUE(got == (row.resumes ? part + server.substr(part.size()) : server)) << got.substr(0, 8);
        const std::string log = c.transferLog().substr(logFrom);
        EXPECT_EQ(log.find("!!! File Changed On Server! Don't Resume.") != std::string::npos, !row.resumes) << log;
        EXPECT_EQ(log.find("REST 300000") != std::string::npos, row.resumes) << log;
        // The copy's time goes to the job unless the job already has it.
        const std::string report = "version " + std::to_string(key) + " 20260102030405";
        ASSERT_TRUE(test::waitUntil([&] { return queue.count("done " + std::to_string(key)) > 0; }, 10));
        EXPECT_EQ(queue.count(report), std::string(row.version) == "20260102030405" ? 0 : 1);
        ASSERT_TRUE(waitIdle());
    }
}

// A download only reads the server. A queued file whose name starts with a date and a blank,
// gone from the server by its turn (renamed or deleted while the job waited) or still there:
// vsftpd takes "MDTM <date> <name>" for a request to set <name>'s time when the whole argument
// names no file.
TEST_P(FTPResumePeer, AQueuedDownloadChangesNoFileOnTheServer) {
    const auto& ch = GetParam();
    struct Row {
        const char* name;
        bool there;
    };
    const Row rows[] = {{"20240101 notes.txt", false}, {"20260102030405 notes.txt", false}, {"20240101 notes.txt", true}};
    test::RecordingTransferQueue queue;
    auto& c = make(ch.portKey, ch.tls, ch.implicit);
    c.mainConnection = false;
    int key = 70;
    std::size_t n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.there ? ", there" : ", gone"));
        PeerFolder folder;
        folder.put("notes.txt", "the notes");
        setModified(folder.path / "notes.txt", 1000000000);  // 2001-09-09
        if (row.there) folder.put(row.name, "dated notes");
        {
            std::lock_guard lock(mutex);
            alerts.clear();
        }
        c.downloadFile(row.name, 0, folder.path.string(), 0, FTPQueueJob{++key, "Files/Dated", ""});
        if (row.there) {
            ASSERT_TRUE(waitDownloads(++n)) << c.transferLog();
            EXPECT_EQ(test::readFile(platform::Sandbox::documents() / "Files/Dated" / row.name), "dated notes");
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return failed(); }, 60)) << c.transferLog();
        }
        ASSERT_TRUE(waitIdle());
        struct stat st {};
        ASSERT_EQ(::stat((folder.path / "notes.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000) << c.transferLog();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, FTPResumePeer,
                         ::testing::Values(Channel{"Vsftpd", "VSFTPD_PLAIN_PORT", false, false},
                                           Channel{"Proftpd", "PROFTPD_PORT", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Servers, FTPNamesPeer,
                         ::testing::Values(Channel{"Vsftpd", "VSFTPD_PLAIN_PORT", false, false},
                                           Channel{"Proftpd", "PROFTPD_PORT", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Channels, FTPTransferPeer,
                         ::testing::Values(Channel{"Plain", "VSFTPD_PLAIN_PORT", false, false},
                                           Channel{"ExplicitTLS", "VSFTPD_PORT", true, false},
                                           Channel{"ImplicitTLS", "VSFTPD_IMPLICIT_PORT", true, true},
                                           Channel{"ModeZ", "PROFTPD_PORT", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw
