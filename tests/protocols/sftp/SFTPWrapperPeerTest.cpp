#include "protocols/sftp/SFTPWrapper.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/sftp/SFTPKnownHosts.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TcpRelay.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::CallJournal;
using test::readFile;
using test::requirePeerSetting;
using test::writeFile;
using test::pumpMain;
using test::waitUntil;

// Records every report as text, and whether it came on the main loop.
class RecordingDelegate : public SFTPWrapperDelegate, public CallJournal {
public:
    void note(const std::string& call) {
        if (!platform::RunLoop::isMainThread()) record("OFF-MAIN " + call);
        record(call);
    }
    void sftpConnectionConnectError(SFTPWrapper*, const std::string& e) override { note("connectError " + e); }
    void sftpConnectionLoginError(SFTPWrapper*, const std::string& e) override { note("loginError " + e); }
    void sftpConnectionSftpError(SFTPWrapper*, const std::string& e) override { note("sftpError " + e); }
    void sftpConnectionConnectStatus(SFTPWrapper*, const std::string& s) override { note("status " + s); }
    void sftpConnectionProgressDic(SFTPWrapper* c, double bytes, float percent) override {
        lastBytes = bytes;
        lastPercent = percent;
        if (pauseOnProgress) c->paused();
    }
    void sftpConnectionGotDirectory(SFTPWrapper*, const DirItemList& items) override {
        listing = items;
        note("gotDirectory " + std::to_string(items.size()));
    }
    void sftpConnectionDownloadedFile(SFTPWrapper*, const std::string& f) override { note("downloadedFile"); }
    void sftpConnectionDownloadError(SFTPWrapper*, const std::string& e) override { note("downloadError " + e); }
    void sftpConnectionUploadedFile(SFTPWrapper*, const std::string& f) override { note("uploadedFile"); }
    void sftpConnectionUploadError(SFTPWrapper*, const std::string& e) override { note("uploadError " + e); }
    void sftpConnectionDirError(SFTPWrapper*, const std::string& e) override { note("dirError " + e); }
    void sftpConnectionErrorStatus(SFTPWrapper*, const std::string& e) override { note("errorStatus " + e); }
    void sftpConnectionShouldRefreshDirectory(SFTPWrapper*) override { note("refresh"); }
    void sftpConnectionDone(SFTPWrapper*) override { note("done"); }

    DirItemList listing;
    std::atomic<double> lastBytes{0};
    std::atomic<float> lastPercent{0};
    std::atomic<bool> pauseOnProgress{false};
};

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen());
    return s;
}

class SFTPWrapperPeer : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        InitGlobals();
        port = test::requirePeerPort("SSHD_PORT");
        user = requirePeerSetting("PEER_USER");
        pass = requirePeerSetting("PEER_PASSWORD");
        keys = requirePeerSetting("SSHD_KEYS");
        ASSERT_GT(port, 0) << "start tests/peers first";
        // Every test works in its own folder of the shared login folder.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string("t-") + info->name() + "-" + std::to_string(::getpid());
        remoteRoot = fs::path(requirePeerSetting("PEER_HOME")) / folder;
        fs::remove_all(remoteRoot);
        fs::create_directories(remoteRoot);
        chownTree(remoteRoot);
        w = makeWrapper(port);
    }
    void TearDown() override {
        w.reset();
        pumpMain();
        std::error_code ec;
        fs::remove_all(remoteRoot, ec);
        SandboxTest::TearDown();
    }
    std::unique_ptr<SFTPWrapper> makeWrapper(int p, const std::string& password = "") {
        auto c = std::make_unique<SFTPWrapper>();
        c->setServer("127.0.0.1:" + std::to_string(p));
        c->username = user;
        c->password = password.empty() ? pass : password;
        c->mainConnection = true;
        c->setDelegate(&delegate);
        return c;
    }
    void chownTree(const fs::path& p) {
        struct stat st {};
        ::stat(fs::path(requirePeerSetting("PEER_HOME")).c_str(), &st);
        ASSERT_EQ(::chown(p.c_str(), st.st_uid, st.st_gid), 0);
        if (fs::is_directory(p))
            for (auto& e : fs::recursive_directory_iterator(p)) (void)::lchown(e.path().c_str(), st.st_uid, st.st_gid);
    }
    void remoteFile(const std::string& rel, const std::string& bytes) {
        fs::create_directories((remoteRoot / rel).parent_path());
        writeFile(remoteRoot / rel, bytes);
        chownTree(remoteRoot);
    }
    // Runs one blocking operation on its own thread, as the screens do, pumping the main loop.
    bool run(const std::function<bool()>& op) {
        std::atomic<bool> finished{false};
        bool result = false;
        std::thread t([&] {
            result = op();
            finished = true;
        });
        EXPECT_TRUE(waitUntil([&] { return finished.load(); }, 120));
        t.join();
        pumpMain();
        return result;
    }
    // Runs one blocking operation on its own thread and ends it from another once `ready` holds
    // (the application's end cutting the connection, or the server going away); answers whether
    // `ready` came.
    bool runAndEndWhen(const std::function<void()>& op, const std::function<bool()>& ready,
                       const std::function<void()>& end) {
        std::atomic<bool> finished{false};
        std::thread t([&] {
            op();
            finished = true;
        });
        const bool came = waitUntil(ready, 60);
        end();
        EXPECT_TRUE(waitUntil([&] { return finished.load(); }, 30));
        t.join();
        pumpMain();
        return came;
    }
    bool runAndCutWhen(SFTPWrapper& c, const std::function<void()>& op, const std::function<bool()>& ready) {
        return runAndEndWhen(op, ready, [&] { c.cut(); });
    }
    std::vector<std::string> callsWithout(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& c : delegate.calls())
            if (c.rfind(prefix, 0) != 0) out.push_back(c);
        return out;
    }
    void installKey(const std::string& source, const std::string& ext) {
        fs::path dir = platform::Sandbox::documents() / "Files/PrivateKeys";
        fs::create_directories(dir);
        fs::copy_file(source, dir / (user + "@127.0.0.1" + ext), fs::copy_options::overwrite_existing);
    }
    std::string debugLog() { return readFile(w->debugLogPath()); }

    RecordingDelegate delegate;
    std::unique_ptr<SFTPWrapper> w;
    int port = 0;
    std::string user, pass, keys, folder;
    fs::path remoteRoot;
};

TEST_F(SFTPWrapperPeer, PasswordLoginListsWithStatusTextsHiddenRuleAndLinksAsFolders) {
    for (int i = 0; i < 23; ++i) remoteFile("list/f" + std::to_string(i) + ".txt", "x");
    remoteFile("list/.profile", "hidden");
    fs::create_directories(remoteRoot / "list/sub");
    ::chmod((remoteRoot / "list/sub").c_str(), 0755);
    fs::create_directory_symlink("sub", remoteRoot / "list/link");
    chownTree(remoteRoot);

    platform::UserDefaults::standard().setObject("0", kShowHiddenFilesKey);
    w->setServer("127.0.0.1:" + std::to_string(port) + "/" + folder + "/list");
    EXPECT_FALSE(run([&] { return w->getDirectory(); }));  // connects, then lists as the pending operation
    std::vector<std::string> want = {"status Connecting To Server...", "status Logging In...", "status Starting SFTP...",
                                     "status Loading Directory...",    "status Loading Directory (10)...",
                                     "status Loading Directory (20)...", "gotDirectory 25"};
    EXPECT_EQ(delegate.calls(), want);
    bool sawLink = false, sawSub = false;
    for (auto& item : delegate.listing) {
        EXPECT_NE(item->name()->at(0), '.');
        if (*item->name() == "link") sawLink = item->isDirectory && item->attrib[0] == 'd';
        if (*item->name() == "sub") sawSub = item->attrib == "drwxr-xr-x";
    }
    EXPECT_TRUE(sawLink);
    EXPECT_TRUE(sawSub);

    platform::UserDefaults::standard().setObject("1", kShowHiddenFilesKey);
    delegate.clear();
    EXPECT_TRUE(run([&] { return w->getDirectory(); }));
    EXPECT_EQ(delegate.calls().back(), "gotDirectory 26");

    // Each connect starts a fresh debug log; the password never reaches it.
    std::string log = debugLog();
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(pass), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(globalTempPath) / "Tidewater-SFTP.log"));
}

TEST_F(SFTPWrapperPeer, NamesInTheChosenCharacterSetAreListedAndReachedInUTF8) {
    remoteFile("latin/caf\xe9.txt", "coffee");
    platform::UserDefaults::standard().setObject("5", kSFTPEncodingKey);  // ISO Latin 1
    EXPECT_TRUE(run([&] { return w->connectToServer(); }));
    EXPECT_TRUE(run([&] { return w->getThisDirectory(folder + "/latin"); }));
    ASSERT_EQ(delegate.listing.size(), 1u);
    EXPECT_EQ(*delegate.listing[0]->name(), "caf\u00e9.txt");
    platform::UserDefaults::standard().setObject("9", "DefaultDownloadFolder");
    EXPECT_TRUE(run([&] { return w->downloadThisFile(folder + "/latin/caf\u00e9.txt", "", false, std::nullopt); }));
    EXPECT_EQ(readFile(platform::Sandbox::savedFiles() / "caf\u00e9.txt"), "coffee");
    EXPECT_TRUE(run([&] { return w->renameFile(folder + "/latin/caf\u00e9.txt", folder + "/latin/th\u00e9.txt"); }));
    EXPECT_TRUE(fs::exists(remoteRoot / "latin/th\xe9.txt"));
}

TEST_F(SFTPWrapperPeer, KeyLoginsInEveryFormatWithPassphraseEqualToThePassword) {
    struct Case {
        const char* file;
        const char* ext;
        bool encrypted;
    };
    const Case cases[] = {
        {"ed25519", ".key", false},        {"ed25519_enc", ".rsa", true},     {"rsa_pem", ".pem", false},
        {"rsa_pem_enc", ".pem", true},     {"rsa_pkcs8", ".pem", false},      {"ecdsa_pkcs8", ".key", false},
        {"rsa_v2.ppk", ".ppk", false},     {"rsa_v2_enc.ppk", ".ppk", true},  {"ed25519_v3.ppk", ".ppk", false},
        {"ed25519_v3_enc.ppk", ".ppk", true}, {"ecdsa_v3_enc.ppk", ".ppk", true}, {"ecdsa_v2.ppk", ".ppk", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(platform::Sandbox::documents() / "Files/PrivateKeys");
        installKey(keys + "/" + c.file, c.ext);
        // A plain key logs in even with a wrong password, so the key is what got us in.
        w = makeWrapper(port, c.encrypted ? pass : "not-the-password");
        delegate.clear();
        EXPECT_TRUE(run([&] { return w->connectToServer(); }));
        EXPECT_EQ(delegate.count("loginError"), 0);
        EXPECT_NE(debugLog().find("Authenticating with key " + user + "@127.0.0.1" + c.ext), std::string::npos);
        // No key material and no passphrase in the debug log.
        std::string log = debugLog();
        EXPECT_EQ(log.find(pass), std::string::npos);
        EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos);
    }
}

TEST_F(SFTPWrapperPeer, UnreadableKeyShowsKeyErrorPageAndAValidSiblingIsUsed) {
    test::RecordingAppServices app;
    fs::path dir = platform::Sandbox::documents() / "Files/PrivateKeys";
    fs::create_directories(dir);
    writeFile(dir / (user + "@127.0.0.1.pem"), "-----BEGIN RSA PRIVATE KEY-----\nbroken\n");
    EXPECT_FALSE(run([&] { return w->connectToServer(); }));
    EXPECT_EQ(app.count("showErrorForTopFtpTab error-sftp-keyerror.html"), 1);
    EXPECT_EQ(callsWithout("status"), std::vector<std::string>{"loginError The private key file could not be read."});
    EXPECT_FALSE(w->connecting);

    writeFile(dir / (user + "@127.0.0.1.rsa"), "garbage");
    fs::remove(dir / (user + "@127.0.0.1.pem"));
    installKey(keys + "/rsa_v3.ppk", ".ppk");
    w = makeWrapper(port, "not-the-password");
    EXPECT_TRUE(run([&] { return w->connectToServer(); }));

    // A user name that would leave the key folder is not used to find key files.
    w = makeWrapper(port);
    w->username = "../" + user;
    delegate.clear();
    EXPECT_FALSE(run([&] { return w->connectToServer(); }));
    EXPECT_EQ(delegate.count("loginError"), 1);
}

TEST_F(SFTPWrapperPeer, WrongPasswordAndClosedPortReportWithTheirPages) {
    test::RecordingAppServices app;
    w = makeWrapper(port, "wrong-password");
    EXPECT_FALSE(run([&] { return w->connectToServer(); }));
    EXPECT_EQ(delegate.count("loginError"), 1);
    EXPECT_EQ(app.count("showErrorForTopFtpTab error-sftp-login.html"), 1);

    int closed = test::requirePeerPort("SSHD_PORT") + 0;
    {
        // a port nobody listens on: bind one and close it again
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        closed = ntohs(a.sin_port);
        ::close(fd);
    }
    w = makeWrapper(closed);
    EXPECT_FALSE(run([&] { return w->connectToServer(); }));
    EXPECT_EQ(delegate.count("connectError"), 1);
    EXPECT_EQ(app.count("showErrorForTopFtpTab error-sftp-timeout.html"), 1);
}

// A queue's connection (not the browser's) that cannot log in tells its delegate, which ends the
// job, and opens no error page: the FTP tab shows a browser this connection does not serve.
TEST_F(SFTPWrapperPeer, AQueueConnectionsLoginFailureReportsToItsDelegateAndShowsNoPage) {
    test::RecordingAppServices app;
    const fs::path keyFolder = platform::Sandbox::documents() / "Files/PrivateKeys";
    struct Case {
        const char* name;
        const char* password;
        const char* keyFile;  // written into the key folder, unreadable as a key
        const char* report;
    };
    const Case cases[] = {
        {"wrong password", "wrong-password", nullptr, "loginError "},
        {"unreadable key", nullptr, "-----BEGIN RSA PRIVATE KEY-----\nbroken\n",
         "loginError The private key file could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(keyFolder);
        if (c.keyFile) {
            fs::create_directories(keyFolder);
            writeFile(keyFolder / (user + "@127.0.0.1.pem"), c.keyFile);
        }
        w = makeWrapper(port, c.password ? c.password : "");
        w->mainConnection = false;
        delegate.clear();
        app.clear();
        EXPECT_FALSE(run([&] { return w->connectToServer(); }));
        EXPECT_EQ(delegate.count(c.report), 1);
        EXPECT_EQ(app.count("showErrorForTopFtpTab"), 0);
    }
}

// A server that stops answering without closing, while the connection connects, lists or changes
// the server's folder: the application's end cuts the waiting call at once instead of joining it,
// and the connection tells nothing of the failure the cut brings, ends no queue job with it, nor
// takes it for a connection the server dropped while idle (which would set the operation up to run
// again). Where the server has done what was asked, its answer is what the relay keeps back.
TEST_F(SFTPWrapperPeer, TheEndCutsACallHeldByASilentServer) {
    const std::string r = folder + "/";
    const fs::path local = scratch_.path() / "up.txt";
    writeFile(local, "up");
    auto mode = [&](const char* name) {
        struct stat st {};
        return ::stat((remoteRoot / name).c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    auto listing = [&](SFTPWrapper& s) {
        s.dir = folder;
        s.getDirectory();
    };
    struct Case {
        const char* name;
        bool connected;
        double idle;  // seconds between the connect and the operation
        std::function<void(SFTPWrapper&)> op;
        // Once this holds on the server, its answers wait in the relay; without it, all of them do.
        std::function<bool()> heldOnce;
        const char* status;  // without heldOnce: shown once the operation is under way
        bool queued;         // a queue's connection, running job 42
    };
    const std::vector<Case> cases = {
        {"connecting", false, 0, listing, nullptr, nullptr, false},
        {"listing", true, 0, listing, nullptr, "Loading Directory...", false},
        {"listing long after the connect", true, 61, listing, nullptr, "Loading Directory...", false},
        {"making a folder, whose look at the name is cut too", true, 61,
         [&](SFTPWrapper& s) { s.createDirectory(r + "made"); }, [&] { return fs::exists(remoteRoot / "made"); },
         nullptr, true},
        {"removing a folder", true, 61, [&](SFTPWrapper& s) { s.deleteDirectory(r + "empty"); },
         [&] { return !fs::exists(remoteRoot / "empty"); }, nullptr, true},
        {"deleting a batch", true, 61, [&](SFTPWrapper& s) { s.deleteFileBatch({r + "a.txt", r + "b.txt"}); },
         [&] { return !fs::exists(remoteRoot / "a.txt"); }, nullptr, true},
        {"renaming", true, 61, [&](SFTPWrapper& s) { s.renameFile(r + "c.txt", r + "d.txt"); },
         [&] { return fs::exists(remoteRoot / "d.txt"); }, nullptr, true},
        {"changing permissions of a batch", true, 61,
         [&](SFTPWrapper& s) { s.changePermissionsBatch({{r + "e.txt", 0600}, {r + "f.txt", 0600}}); },
         [&] { return mode("e.txt") == 0600; }, nullptr, true},
        {"downloading", true, 61,
         [&](SFTPWrapper& s) { s.downloadThisFile(r + "g.txt", "", true, std::nullopt); }, nullptr,
         "Downloading...", true},
        {"uploading", true, 61, [&](SFTPWrapper& s) { s.uploadThisFile(local.string(), r + "up.txt"); }, nullptr,
         "Uploading...", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const bool connected = k.connected;
        fs::remove_all(remoteRoot);
        fs::create_directories(remoteRoot / "empty");
        for (const char* name : {"a.txt", "b.txt", "c.txt", "e.txt", "f.txt", "g.txt"}) {
            remoteFile(name, name);
            ::chmod((remoteRoot / name).c_str(), 0644);
        }
        test::TcpRelay relay(port);
        test::RecordingTransferQueue queue;
        auto c = std::shared_ptr<SFTPWrapper>(makeWrapper(relay.port));
        if (k.queued) {
            c->mainConnection = false;
            c->batchPK = 42;
        }
        if (k.idle > 0) platform::Clock::useManual();
        if (connected) {
            ASSERT_TRUE(run([&] { return c->connectToServer(); }));
        }
        platform::Clock::advance(k.idle);
        delegate.clear();
        if (k.heldOnce) {
            relay.holdWhen(k.heldOnce);
        } else {
            relay.hold();
        }
        c->runInTurn(k.op);
        ASSERT_TRUE(waitUntil([&] {
            if (k.heldOnce) return relay.holding();
            return connected ? delegate.count(std::string("status ") + k.status) == 1 : relay.accepted() == 1;
        }));
        auto ended = std::async(std::launch::async, [] { SFTPWrapper::endOperations(); });
        EXPECT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        ended.wait();
        pumpMain();
        EXPECT_EQ(callsWithout("status"), std::vector<std::string>{});
        EXPECT_EQ(queue.calls(), std::vector<std::string>{});
        if (connected) {
            EXPECT_FALSE(c->isAnythingPending());
        }
        platform::Clock::useReal();
    }
}

// A connection the screens let go of while its connect and listing still wait for the login's
// refusal says nothing more: no delegate call, no error page over the next connection.
TEST_F(SFTPWrapperPeer, AConnectionLetGoOfReportsNothing) {
    test::RecordingAppServices app;
    auto released = std::shared_ptr<SFTPWrapper>(makeWrapper(port, "wrong-password"));
    released->mainConnection = true;
    released->runInTurn([](SFTPWrapper& c) { c.getDirectory(); });
    released->letGo();
    std::weak_ptr<SFTPWrapper> gone = released;
    released.reset();
    ASSERT_TRUE(waitUntil([&] { return gone.expired(); }, 30));  // the worker ran it and let it go
    SFTPWrapper::endOperations();  // joins the worker that let it go
    pumpMain();
    EXPECT_EQ(delegate.calls(), std::vector<std::string>{});
    EXPECT_EQ(app.count("showErrorForTopFtpTab error-sftp-login.html"), 0);
}

TEST_F(SFTPWrapperPeer, ChangedHostKeyIsRefusedBeforeAnyCredentialAndNamesTheFingerprint) {
    // First contact remembers the key, in the private Library folder.
    EXPECT_TRUE(run([&] { return w->connectToServer(); }));
    auto remembered = SFTPKnownHosts::remembered("127.0.0.1", port);
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(remembered->rfind("SHA256:", 0), 0u);
    EXPECT_TRUE(fs::exists(platform::Sandbox::library() / "SFTPKnownHosts"));
    for (auto& e : fs::recursive_directory_iterator(platform::Sandbox::documents()))
        EXPECT_EQ(e.path().filename().string().find("Known"), std::string::npos);

    // Another key on the same address and port.
    ASSERT_TRUE(SFTPKnownHosts::forget("127.0.0.1", port));
    ASSERT_EQ(SFTPKnownHosts::check("127.0.0.1", port, "SHA256:somebodyElse"), SFTPKnownHosts::Verdict::remembered);
    w = makeWrapper(port);
    delegate.clear();
    EXPECT_FALSE(run([&] { return w->connectToServer(); }));
    auto calls = delegate.calls();
    ASSERT_EQ(delegate.count("connectError"), 1);
    std::string report;
    for (auto& c : calls)
        if (c.rfind("connectError", 0) == 0) report = c;
    EXPECT_NE(report.find(*remembered), std::string::npos) << report;
    EXPECT_NE(report.find("SHA256:somebodyElse"), std::string::npos);
    EXPECT_EQ(delegate.count("status Logging In..."), 0);  // stopped before authentication
    EXPECT_EQ(SFTPKnownHosts::remembered("127.0.0.1", port), "SHA256:somebodyElse");
}

TEST_F(SFTPWrapperPeer, DownloadsIntoSavedFilesLayoutsByteIdentical) {
    const std::string big = randomBytes(5 * 1024 * 1024 + 12345, 7);  // not a whole number of blocks
    remoteFile("dl/photo.JPG", big);
    remoteFile("dl/empty.txt", "");
    const std::string shown = "Files/Shown";  // the browser's local folder when it asks
    struct Case {
        const char* setting;
        const char* local;
        const char* remote;
        std::string folder;  // relative to Documents
    };
    std::string today = dateFormatFolderName->format(platform::Clock::wallNow());
    const Case cases[] = {
        {"0", "", "dl/photo.JPG", "Files/Shown"},
        {"1", "", "dl/photo.JPG", "Files/127.0.0.1"},
        {"2", "", "dl/photo.JPG", "Files/jpg"},
        {"3", "", "dl/photo.JPG", "Files/127.0.0.1/jpg"},
        {"4", "", "dl/photo.JPG", "Files/" + today},
        {"5", "", "dl/photo.JPG", "Files/127.0.0.1/" + folder + "/dl"},
        {"9", "", "dl/photo.JPG", "Files"},
        {"1", "Files/Queue/Job", "dl/photo.JPG", "Files/Queue/Job"},
        {"0", "", "dl/empty.txt", "Files/Shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.local + " " + c.remote);
        platform::UserDefaults::standard().setObject(c.setting, kDefaultDownloadFolderKey);
        delegate.clear();
        EXPECT_TRUE(run([&] { return w->downloadThisFile(folder + "/" + c.remote, c.local, false, shown); }));
        fs::path got = platform::Sandbox::documents() / c.folder / fs::path(c.remote).filename();
        EXPECT_EQ(readFile(got), readFile(remoteRoot / c.remote));
        EXPECT_EQ(delegate.count("downloadedFile"), 1);
        EXPECT_EQ(delegate.count("OFF-MAIN"), 0);
    }

    // A missing file reports and leaves the existing copy alone.
    writeFile(platform::Sandbox::documents() / "Files/Shown/gone.txt", "keep me");
    platform::UserDefaults::standard().setObject("0", kDefaultDownloadFolderKey);
    delegate.clear();
    EXPECT_FALSE(run([&] { return w->downloadThisFile(folder + "/dl/gone.txt", "", false, shown); }));
    EXPECT_EQ(delegate.count("downloadError"), 1);
    EXPECT_EQ(readFile(platform::Sandbox::documents() / "Files/Shown/gone.txt"), "keep me");

    // Remote names that would leave Saved Files are refused.
    EXPECT_FALSE(run([&] { return w->downloadThisFile(folder + "/dl/..", "", false, std::nullopt); }));
    EXPECT_FALSE(run(
        [&] { return w->downloadThisFile(folder + "/dl/photo.JPG", "Files/../../outside", false, std::nullopt); }));
    EXPECT_FALSE(fs::exists(platform::Sandbox::home() / "outside"));
}

TEST_F(SFTPWrapperPeer, PausedDownloadKeepsItsPartialFileAndLeavesTheTargetUntouched) {
    remoteFile("big.bin", randomBytes(48 * 1024 * 1024, 3));
    platform::UserDefaults::standard().setObject("9", kDefaultDownloadFolderKey);
    fs::path target = platform::Sandbox::documents() / "Files/big.bin";
    writeFile(target, "previous copy");
    delegate.pauseOnProgress = true;
    EXPECT_FALSE(run([&] { return w->downloadThisFile(folder + "/big.bin", "", false, std::nullopt); }));
    EXPECT_EQ(readFile(target), "previous copy");
    fs::path part = platform::Sandbox::documents() / "Files/.big.bin.sftp-part";
    ASSERT_TRUE(fs::exists(part));
    EXPECT_LT(fs::file_size(part), fs::file_size(remoteRoot / "big.bin"));
    EXPECT_EQ(delegate.count("downloadedFile"), 0);
    EXPECT_EQ(delegate.count("downloadError"), 0);
    EXPECT_FALSE(w->isConnected());

    // The next download completes and replaces the target.
    delegate.pauseOnProgress = false;
    EXPECT_TRUE(run([&] { return w->downloadThisFile(folder + "/big.bin", "", false, std::nullopt); }));
    EXPECT_EQ(fs::file_size(target), fs::file_size(remoteRoot / "big.bin"));
    EXPECT_FALSE(fs::exists(part));
}

// A pause that comes while the download's own connect runs (Pause in Transfers, or the
// application ending) holds: the transfer that connect leads to never starts.
TEST_F(SFTPWrapperPeer, APauseDuringTheDownloadsConnectKeepsTheDownloadFromStarting) {
    remoteFile("big.bin", randomBytes(4 * 1024 * 1024, 5));
    platform::UserDefaults::standard().setObject("9", kDefaultDownloadFolderKey);
    test::TcpRelay relay(port);
    relay.hold();  // the server's greeting waits in the relay: the connect cannot end
    w = makeWrapper(relay.port);
    std::atomic<bool> finished{false};
    bool result = true;
    std::thread t([&] {
        result = w->downloadThisFile(folder + "/big.bin", "", false, std::nullopt);
        finished = true;
    });
    const bool connecting = waitUntil([&] { return relay.accepted() > 0; }, 30);
    w->paused();
    relay.release();
    EXPECT_TRUE(waitUntil([&] { return finished.load(); }, 120));
    t.join();
    pumpMain();
    ASSERT_TRUE(connecting);
    EXPECT_FALSE(result);
    EXPECT_FALSE(fs::exists(platform::Sandbox::documents() / "Files/big.bin"));
    EXPECT_EQ(delegate.count("downloadedFile"), 0);

    // Asked again, unpaused, it downloads.
    EXPECT_TRUE(run([&] { return w->downloadThisFile(folder + "/big.bin", "", false, std::nullopt); }));
    EXPECT_EQ(readFile(platform::Sandbox::documents() / "Files/big.bin"), readFile(remoteRoot / "big.bin"));
}

// Once the application ends the connection's transfers, none starts: not one asked on the open
// connection, nor one whose connect comes after the end (its connect would lift a plain pause).
TEST_F(SFTPWrapperPeer, NoTransferStartsOnceTheTransfersEnded) {
    remoteFile("big.bin", randomBytes(1024 * 1024, 6));
    platform::UserDefaults::standard().setObject("9", kDefaultDownloadFolderKey);
    for (const bool connectedFirst : {true, false}) {
        SCOPED_TRACE(connectedFirst ? "connected before the end" : "connecting after the end");
        w = makeWrapper(port);
        if (connectedFirst) {
            run([&] { return w->getThisDirectory(folder); });
            ASSERT_TRUE(w->isConnected());
        }
        w->endTransfers();
        run([&] { return w->downloadThisFile(folder + "/big.bin", "", false, std::nullopt); });
        EXPECT_FALSE(fs::exists(platform::Sandbox::documents() / "Files/big.bin"));
        EXPECT_EQ(delegate.count("downloadedFile"), 0);
    }
}

TEST_F(SFTPWrapperPeer, SavedFileExistsQuestionCancelsOrReplaces) {
    remoteFile("q/notes.txt", "new text");
    platform::UserDefaults::standard().setObject("0", kOverwriteSavedFilesKey);
    platform::UserDefaults::standard().setObject("1", kAutoSaveAllDownloadsKey);
    platform::UserDefaults::standard().setObject("9", kDefaultDownloadFolderKey);
    fs::path target = platform::Sandbox::documents() / "Files/notes.txt";
    writeFile(target, "old text");
    std::vector<std::string> asked;
    SFTPWrapper::presentQuestion = [&](SFTPWrapper*, const std::string& title, const std::string& message) {
        asked.push_back(title + "|" + message);
    };
    EXPECT_FALSE(run([&] { return w->downloadThisFile(folder + "/q/notes.txt", "", true, std::nullopt); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Saved File Exists|A file named \"notes.txt\" already exists in the Saved Files tab.");
    w->alertViewClickedButtonAtIndex(0);
    waitUntil([&] { return delegate.count("done") > 0; });
    EXPECT_EQ(readFile(target), "old text");

    EXPECT_FALSE(run([&] { return w->downloadThisFile(folder + "/q/notes.txt", "", true, std::nullopt); }));
    w->alertViewClickedButtonAtIndex(2);  // Replace & Don't Ask Again
    EXPECT_TRUE(waitUntil([&] { return delegate.count("downloadedFile") > 0; }, 30));
    EXPECT_EQ(readFile(target), "new text");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("OverwriteSaveFiles"), "1");
    waitUntil([&] { return !w->isActive(); }, 5);
    SFTPWrapper::presentQuestion = nullptr;
}

TEST_F(SFTPWrapperPeer, DownloadForOpeningGoesToTheTemporaryFolderAndPlaysMedia) {
    test::RecordingAppServices app;
    remoteFile("clip.mp4", "not really a movie");
    platform::UserDefaults::standard().setObject("0", "AutoSaveAllDownloads");
    EXPECT_TRUE(run([&] { return w->downloadThisFile(folder + "/clip.mp4", "", true, std::nullopt); }));
    waitUntil([&] { return app.count("playMediaFile") > 0; }, 5);
    fs::path inTemp = fs::path(globalTempPath) / "clip.mp4";
    EXPECT_EQ(app.calls(), std::vector<std::string>{"playMediaFile " + inTemp.string()});
    EXPECT_EQ(readFile(inTemp), "not really a movie");
}

TEST_F(SFTPWrapperPeer, UploadGoesThroughTemporaryAndBackupNames) {
    fs::path local = scratch_.path() / "index.html";
    const std::string bytes = randomBytes(300000, 5);
    writeFile(local, bytes);
    remoteFile("up/index.html", "old page");
    remoteFile("up/index.old.html", "older page");
    EXPECT_TRUE(run([&] { return w->uploadThisFile(local.string(), folder + "/up/index.html"); }));
    EXPECT_EQ(readFile(remoteRoot / "up/index.html"), bytes);
    EXPECT_EQ(readFile(remoteRoot / "up/index.old.html"), "old page");
    EXPECT_FALSE(fs::exists(remoteRoot / "up/index.upload.html"));
    EXPECT_EQ(delegate.count("uploadedFile"), 1);
    EXPECT_EQ(delegate.count("refresh"), 1);

    platform::UserDefaults::standard().setObject("1", kDeleteDotOldKey);
    EXPECT_TRUE(run([&] { return w->uploadThisFile(local.string(), folder + "/up/index.html"); }));
    EXPECT_FALSE(fs::exists(remoteRoot / "up/index.old.html"));

    // An empty file makes an empty remote file.
    fs::path empty = scratch_.path() / "empty";
    writeFile(empty, "");
    EXPECT_TRUE(run([&] { return w->uploadThisFile(empty.string(), folder + "/up/empty"); }));
    EXPECT_EQ(fs::file_size(remoteRoot / "up/empty"), 0u);

    // Sizes past 2 GiB count as such (a sparse file; paused after its first blocks).
    fs::path huge = scratch_.path() / "huge.bin";
    {
        std::ofstream out(huge, std::ios::binary);
        out.seekp(3LL * 1024 * 1024 * 1024);
        out.put('x');
    }
    delegate.clear();
    delegate.pauseOnProgress = true;
    EXPECT_FALSE(run([&] { return w->uploadThisFile(huge.string(), folder + "/up/huge.bin"); }));
    delegate.pauseOnProgress = false;
    EXPECT_EQ(delegate.count("uploadedFile"), 0);
    EXPECT_EQ(delegate.count("uploadError"), 1);
    EXPECT_GT(delegate.lastBytes.load(), 0);
    EXPECT_GT(delegate.lastPercent.load(), 0);
    EXPECT_LT(delegate.lastPercent.load(), 0.5);
    EXPECT_FALSE(fs::exists(remoteRoot / "up/huge.bin"));

    // A missing local file is an error, not an empty success, and writes nothing remote.
    delegate.clear();
    EXPECT_FALSE(run([&] { return w->uploadThisFile((scratch_.path() / "nope").string(), folder + "/up/x"); }));
    EXPECT_EQ(delegate.count("uploadError"), 1);
    EXPECT_FALSE(fs::exists(remoteRoot / "up/x.upload."));
}

TEST_F(SFTPWrapperPeer, RefusedRenameFallsBackToTheNameAndIsRemembered) {
    w = makeWrapper(test::requirePeerPort("SSHD_NORENAME_PORT"));
    fs::path local = scratch_.path() / "README";
    writeFile(local, "readme text");
    EXPECT_TRUE(run([&] { return w->uploadThisFile(local.string(), folder + "/README"); }));
    EXPECT_EQ(readFile(remoteRoot / "README"), "readme text");
    EXPECT_TRUE(fs::exists(remoteRoot / "README.upload."));  // the temporary file stays
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("sftp-no-renaming-127.0.0.1-" + user), "1");

    fs::remove(remoteRoot / "README.upload.");
    writeFile(local, "second");
    EXPECT_TRUE(run([&] { return w->uploadThisFile(local.string(), folder + "/README"); }));
    EXPECT_EQ(readFile(remoteRoot / "README"), "second");
    EXPECT_FALSE(fs::exists(remoteRoot / "README.upload."));

    delegate.clear();
    EXPECT_FALSE(run([&] { return w->renameFile(folder + "/README", folder + "/README2"); }));
    EXPECT_EQ(delegate.count("errorStatus Error Renaming File!\nPermission denied"), 1);
}

// A queued upload ended between its temporary copy and its name, held where the relay keeps back
// the server's answer to one of the renaming steps: either the application's end cuts it, or the
// server goes away (the relay ends the connection on both sides). Neither is a refusal of renames:
// nothing is remembered (the cut also reports nothing; the lost connection is told as a failed
// upload), and the job's next run goes through the temporary name again; wherever it ended, the
// file the job replaces stays the backup.
TEST_F(SFTPWrapperPeer, AnUploadCutAtItsRenamesLearnsNothingAndRunsAgainThroughTheTemporaryName) {
    const fs::path local = scratch_.path() / "up.bin";
    const std::string bytes = randomBytes(600000, 17);
    writeFile(local, bytes);
    const fs::path name = remoteRoot / "up.bin", old = remoteRoot / "up.old.bin", temp = remoteRoot / "up.upload.bin";
    auto whole = [&](const fs::path& p) {
        std::error_code ec;
        return fs::file_size(p, ec) == bytes.size();
    };
    struct Case {
        const char* held;
        std::function<bool()> heldOnce;            // the server's state once the step is done
        std::optional<std::string> nameAfterCut;  // up.bin once cut (nothing: gone)
    };
    const std::vector<Case> cases = {
        {"the backup removed", [&] { return whole(temp) && !fs::exists(old); }, "PREVIOUS"},
        {"the name renamed to the backup", [&] { return whole(temp) && !fs::exists(name); }, std::nullopt},
        {"the temporary copy renamed to the name", [&] { return whole(name); }, bytes},
    };
    const std::string key = "sftp-no-renaming-127.0.0.1-" + user;
    for (const bool serverGoes : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.held) + (serverGoes ? ", the server gone" : ", cut"));
            test::RecordingTransferQueue queue;  // the job, and what it recorded of its backup
            platform::UserDefaults::standard().removeObjectForKey(key);
            fs::remove(temp);
            remoteFile("up.bin", "PREVIOUS");
            remoteFile("up.old.bin", "OLDER");
            test::TcpRelay relay(port);
            relay.holdWhen(c.heldOnce);
            auto ended = makeWrapper(relay.port);
            ended->batchPK = 42;
            delegate.clear();
            bool result = true;
            ASSERT_TRUE(runAndEndWhen(
                [&] { result = ended->uploadThisFile(local.string(), folder + "/up.bin"); },
                [&] { return relay.holding(); }, [&] { serverGoes ? relay.cut() : ended->cut(); }));
            EXPECT_FALSE(result);
            for (const char* report : {"uploadedFile", "refresh", "errorStatus"})
                EXPECT_EQ(delegate.count(report), 0) << report;
            EXPECT_EQ(delegate.count("uploadError"), serverGoes ? 1 : 0);
            EXPECT_EQ(platform::UserDefaults::standard().stringForKey(key), "");
            if (!serverGoes && c.nameAfterCut) {
                EXPECT_TRUE(readFile(name) == *c.nameAfterCut);
            } else if (!serverGoes) {
                EXPECT_FALSE(fs::exists(name));
            }

            w->batchPK = 42;
            EXPECT_TRUE(run([&] { return w->uploadThisFile(local.string(), folder + "/up.bin"); }));
            EXPECT_TRUE(readFile(name) == bytes);
            EXPECT_FALSE(fs::exists(temp));
            EXPECT_TRUE(readFile(old) == "PREVIOUS") << "the backup is not the replaced file";
            EXPECT_EQ(platform::UserDefaults::standard().stringForKey(key), "");
        }
    }
}

TEST_F(SFTPWrapperPeer, FolderDeleteRenameAndPermissionOperations) {
    const std::string r = folder + "/";
    EXPECT_TRUE(run([&] { return w->createDirectory(r + "made"); }));
    EXPECT_TRUE(fs::is_directory(remoteRoot / "made"));
    EXPECT_TRUE(run([&] { return w->createDirectory(r + "made"); }));  // exists already: done

    remoteFile("made/a.txt", "a");
    EXPECT_TRUE(run([&] { return w->changePermissionsBatch({{r + "made/a.txt", 0640}, {r + "made", 0700}}); }));
    struct stat st {};
    ::stat((remoteRoot / "made/a.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ::stat((remoteRoot / "made").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    EXPECT_TRUE(run([&] { return w->renameFile({{"oldName", r + "made/a.txt"}, {"newName", r + "made/b.txt"}}); }));
    EXPECT_TRUE(fs::exists(remoteRoot / "made/b.txt"));

    // A failure on the first entry stops the batch and names the server's reason.
    remoteFile("keep.txt", "k");
    delegate.clear();
    EXPECT_FALSE(run([&] { return w->deleteFileBatch({r + "missing.txt", r + "keep.txt"}); }));
    EXPECT_EQ(delegate.count("errorStatus Error Deleting File!\nNo such file"), 1);
    EXPECT_TRUE(fs::exists(remoteRoot / "keep.txt"));

    // A file and an (empty) folder: the folder goes by the folder fallback.
    fs::remove(remoteRoot / "made/b.txt");
    delegate.clear();
    EXPECT_TRUE(run([&] { return w->deleteFileBatch({r + "keep.txt", r + "made"}); }));
    EXPECT_FALSE(fs::exists(remoteRoot / "keep.txt"));
    EXPECT_FALSE(fs::exists(remoteRoot / "made"));
    std::vector<std::string> want = {"status Deleting (1)...", "status Deleting File...", "refresh"};
    EXPECT_EQ(delegate.calls(), want);

    EXPECT_FALSE(run([&] { return w->deleteDirectory(r + "made"); }));
    EXPECT_EQ(delegate.count("errorStatus Error Deleting Directory!"), 1);
}

TEST_F(SFTPWrapperPeer, FolderDownloadQueuesOnlyMissingOrDifferentFiles) {
    test::RecordingTransferQueue queue;
    queue.queuedName = "queued.txt";
    remoteFile("tree/same.txt", "12345");
    remoteFile("tree/differs.txt", "1234567");
    remoteFile("tree/empty-here.txt", "abc");
    remoteFile("tree/queued.txt", "q");
    remoteFile("tree/sub/deep.txt", "deep");
    remoteFile("tree/sub/inner/deeper.txt", "deeper");
    fs::path local = platform::Sandbox::documents() / "Files/Mirror" / folder / "tree";
    writeFile(local / "same.txt", "54321");
    writeFile(local / "differs.txt", "12");
    writeFile(local / "empty-here.txt", "");

    w->mainConnection = false;
    w->batchPK = 42;
    ASSERT_TRUE(run([&] { return w->connectToServer(); }));  // a connect drops any folder walk
    const std::string tree = folder + "/tree";
    w->batchDirectoryDownload(tree, "Files/Mirror");
    EXPECT_TRUE(run([&] { return w->nextBatchDirectory(); }));
    waitUntil([&] { return queue.count("done") > 0; });
    auto calls = queue.calls();
    std::sort(calls.begin(), calls.end());
    std::vector<std::string> want = {
        "add 30 deep.txt " + tree + "/sub sftp " + (local / "sub").string(),
        "add 30 deeper.txt " + tree + "/sub/inner sftp " + (local / "sub/inner").string(),
        "add 30 differs.txt " + tree + " sftp " + local.string(),
        "add 30 empty-here.txt " + tree + " sftp " + local.string(),
        "done 42",
    };
    EXPECT_EQ(calls, want);
    EXPECT_FALSE(w->isActive());
}

// Links in a folder walk: one to a file is queued as that file, one back to a walked folder is
// not walked again, and a walk whose folder cannot be listed ends with its error, leaving the
// connection free.
TEST_F(SFTPWrapperPeer, FolderWalkTakesFileLinksAsFilesWalksLoopsOnceAndEndsOnAnError) {
    remoteFile("outside.txt", "outside");
    remoteFile("tree/plain.txt", "plain");
    fs::create_symlink("../outside.txt", remoteRoot / "tree/flink.txt");
    fs::create_symlink(".", remoteRoot / "tree/loop");
    fs::create_symlink("missing", remoteRoot / "tree/gone");
    chownTree(remoteRoot);
    const fs::path local = platform::Sandbox::documents() / "Files/Mirror" / folder;
    struct Case {
        std::string root;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"tree",
         {"add 30 flink.txt " + folder + "/tree sftp " + (local / "tree").string(),
          "add 30 plain.txt " + folder + "/tree sftp " + (local / "tree").string(), "done 42"}},
        {"tree/flink.txt", {}},
        {"tree/gone", {}},
    };
    w->mainConnection = false;
    ASSERT_TRUE(run([&] { return w->connectToServer(); }));
    // The dangling link is left out of the first walk (it would fail it).
    fs::remove(remoteRoot / "tree/gone");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        if (c.root == "tree/gone") fs::create_symlink("missing", remoteRoot / "tree/gone");
        test::RecordingTransferQueue queue;
        delegate.clear();
        w->batchPK = 42;
        w->batchDirectoryDownload(folder + "/" + c.root, "Files/Mirror");
        const bool ok = run([&] { return w->nextBatchDirectory(); });
        EXPECT_EQ(ok, !c.want.empty());
        if (ok) waitUntil([&] { return queue.count("done") > 0; });
        auto calls = queue.calls();
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, c.want);
        EXPECT_EQ(delegate.count("dirError Error Opening Directory!"), ok ? 0 : 1);
        EXPECT_FALSE(w->isActive());
    }
}

// The application's end cuts a folder walk while it looks where a link leads (the relay keeps
// the answer back from the first file job on), whatever the link leads to: that link is no file,
// no job is made of it or of what it leads to, and the walk's own job is not done.
TEST_F(SFTPWrapperPeer, AFolderWalkCutAtALinksLookQueuesNothingOfIt) {
    struct Case {
        const char* name;
        const char* link;    // in tree/, beside la.txt (a link to ../a.txt) and the folder sub
        const char* target;
        bool fetchedAsFile;  // when its look is not cut: its own job (then it may be the first)
    };
    const Case cases[] = {
        {"a link to a file", "lb.txt", "../b.txt", true},
        {"a dangling link", "lgone", "missing", true},
        {"a link to a sibling folder", "lsib", "../sib", false},
        {"a link to its own folder", "lself", ".", false},
        {"a link to the parent folder", "lup", "..", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(remoteRoot);
        remoteFile("a.txt", "a");
        remoteFile("b.txt", "b");
        remoteFile("sib/s.txt", "s");
        // A folder of its own to list after the first file job: the walk is never whole before the cut.
        remoteFile("tree/sub/z.txt", "z");
        fs::create_symlink("../a.txt", remoteRoot / "tree/la.txt");
        fs::create_symlink(k.target, remoteRoot / "tree" / k.link);
        chownTree(remoteRoot);
        test::TcpRelay relay(port);
        auto c = makeWrapper(relay.port);
        c->mainConnection = false;
        c->batchPK = 42;
        ASSERT_TRUE(run([&] { return c->connectToServer(); }));
        test::RecordingTransferQueue queue;
        std::atomic<bool> asked{false};
        // The engine's thread, before it looks at the next link or lists the next folder.
        queue.onAlreadyExists = [&] {
            relay.hold();
            asked = true;
        };
        c->batchDirectoryDownload(folder + "/tree", "Files/Mirror");
        ASSERT_TRUE(runAndCutWhen(*c, [&] { c->nextBatchDirectory(); }, [&] { return asked.load(); }));
        const fs::path local = platform::Sandbox::documents() / "Files/Mirror" / folder / "tree";
        auto added = [&](const std::string& name) { return "add 30 " + name + " " + folder + "/tree sftp " + local.string(); };
        const auto calls = queue.calls();
        EXPECT_EQ(calls.size(), 1u) << (calls.empty() ? std::string() : calls.back());
        if (calls.empty()) continue;
        EXPECT_TRUE(calls[0] == added("la.txt") || (k.fetchedAsFile && calls[0] == added(k.link))) << calls[0];
    }
}

TEST_F(SFTPWrapperPeer, FailureLongAfterConnectReconnectsOnceAndRetries) {
    platform::Clock::useManual();
    EXPECT_TRUE(run([&] { return w->connectToServer(); }));
    struct Case {
        double idle;
        int connects;
    };
    for (const Case& c : {Case{30, 0}, Case{61, 1}}) {
        SCOPED_TRACE(c.idle);
        EXPECT_TRUE(run([&] { return w->connectToServer(); }));
        delegate.clear();
        platform::Clock::advance(c.idle);
        EXPECT_FALSE(run([&] { return w->getThisDirectory(folder + "/no-such-folder"); }));
        EXPECT_EQ(delegate.count("status Connecting To Server..."), c.connects);
        EXPECT_EQ(delegate.count("dirError Error Opening Directory!"), 1);
    }
}

TEST_F(SFTPWrapperPeer, SecondConnectWhileOneRunsAndListingWhileBusyAreRefused) {
    EXPECT_TRUE(run([&] { return w->connectToServer(); }));
    w->connecting = true;
    EXPECT_FALSE(w->connectToServer());
    w->connecting = false;
    test::LogCapture log;
    w->active = true;
    delegate.clear();
    EXPECT_FALSE(run([&] { return w->getDirectory(); }));
    EXPECT_TRUE(log.contains("Huh?SomethingInProgress"));
    EXPECT_EQ(delegate.calls(), std::vector<std::string>{});
    w->active = false;
}

TEST_F(SFTPWrapperPeer, FileOperationsWhileBusyAreRefusedAndLeaveTheRunningOnesFolder) {
    EXPECT_TRUE(run([&] { return w->connectToServer(); }));
    const std::string r = folder + "/";
    remoteFile("a.txt", "a");
    remoteFile("sub/keep.txt", "k");
    fs::path local = scratch_.path() / "up.txt";
    writeFile(local, "up");
    const std::pair<const char*, std::function<bool()>> operations[] = {
        {"download", [&] { return w->downloadThisFile(r + "a.txt", "", false, std::nullopt); }},
        {"upload", [&] { return w->uploadThisFile(local.string(), r + "up.txt"); }},
        {"mkdir", [&] { return w->createDirectory(r + "made"); }},
        {"rmdir", [&] { return w->deleteDirectory(r + "sub"); }},
        {"delete", [&] { return w->deleteFile(r + "a.txt"); }},
        {"rename", [&] { return w->renameFile(r + "a.txt", r + "b.txt"); }},
        {"chmod", [&] { return w->changePermissions(r + "a.txt", 0600); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        w->active = true;
        w->lastOperationDir = "the running operation's folder";
        test::LogCapture log;
        delegate.clear();
        EXPECT_FALSE(run(operation));
        EXPECT_TRUE(log.contains("Huh?SomethingInProgress"));
        EXPECT_EQ(delegate.calls(), std::vector<std::string>{});
        EXPECT_EQ(w->lastOperationDir, "the running operation's folder");
        EXPECT_TRUE(w->active);
        EXPECT_FALSE(w->isAnythingPending());
    }
    w->active = false;
    EXPECT_EQ(readFile(remoteRoot / "a.txt"), "a");
    EXPECT_TRUE(fs::exists(remoteRoot / "sub/keep.txt"));
    EXPECT_FALSE(fs::exists(remoteRoot / "up.txt"));
    EXPECT_FALSE(fs::exists(remoteRoot / "made"));
    EXPECT_FALSE(fs::exists(remoteRoot / "b.txt"));
}

}  // namespace
}  // namespace tw
