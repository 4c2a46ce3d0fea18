#pragma once

// What the FTP client's tests against real servers share: a scratch folder on the server, the
// fixture that makes a connection and records what it reports, and a look inside the engine.

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/net/NetStream.h"
#include "protocols/ftp/FTPConnection.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw {

// A look inside the engine: its TLS context, for tests that watch its handshakes, and state
// read on the connection's thread.
class FTPConnectionTestAccess {
public:
    static std::string initialCurrentDirectory(FTPConnection& c) {
        std::string folder;
        c.performAndWait([&] { folder = c.initialCurrentDirectory; });
        return folder;
    }
    static int currentPort(FTPConnection& c) {
        int port = 0;
        c.performAndWait([&] { port = c.currentPort; });
        return port;
    }
    // The control connection and the data connections run TLS.
    static std::pair<bool, bool> secureLoginAndData(FTPConnection& c) {
        std::pair<bool, bool> secure;
        c.performAndWait([&] { secure = {c.fSecureLogin, c.fSecureData}; });
        return secure;
    }
    // Made now when the connection has none yet; it then serves every later login.
    static platform::TLSClientContext& tls(FTPConnection& c) {
        platform::TLSClientContext* context = nullptr;
        c.performAndWait([&] {
            if (!c.tls_) c.tls_ = std::make_unique<platform::TLSClientContext>();
            context = c.tls_.get();
        });
        return *context;
    }
    // The control connection's TLS version; empty without TLS.
    static std::string controlTLSVersion(FTPConnection& c) {
        std::string version;
        c.performAndWait([&] { version = c.control_ ? c.control_->tlsVersion() : ""; });
        return version;
    }
};

namespace test {

inline std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

inline int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

// OpenSSH's sftp copies a file or a whole folder of the peer user's home (a path relative to it)
// to local, logging in with the peers' key.
inline bool sftpGet(const std::string& remote, const std::filesystem::path& local) {
    ScratchDir batch("sftp-batch");
    writeFile(batch / "batch", "get -r \"" + remote + "\" \"" + local.string() + "\"\n");
    return commandOutput("sftp -q -b '" + (batch / "batch").string() + "' -i '" + requirePeerSetting("SSHD_KEYS") +
                         "/ed25519' -P " + requirePeerSetting("SSHD_PORT") +
                         " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes " +
                         requirePeerSetting("PEER_USER") + "@127.0.0.1 >/dev/null 2>&1 && echo ok") == "ok\n";
}

// A folder of its own inside the peer user's home, removed afterwards.
class PeerFolder {
public:
    PeerFolder() {
        std::string pattern = requirePeerSetting("PEER_HOME") + "/xfer-XXXXXX";
        path = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_all |
                                               std::filesystem::perms::others_all);
        giveToPeerUser(path);
    }
    // The server acts with the peer user's rights: chmod and delete need its own files.
    static void giveToPeerUser(const std::filesystem::path& p) {
        if (const passwd* user = getpwnam(requirePeerSetting("PEER_USER").c_str()))
            if (chown(p.c_str(), user->pw_uid, user->pw_gid) != 0) {}
    }
    ~PeerFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    void put(const std::string& name, const std::string& bytes) const {
        namespace fs = std::filesystem;
        writeFile(path / name, bytes);
        fs::permissions(path / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read | fs::perms::others_write);
        giveToPeerUser(path / name);
    }
    std::filesystem::path path;
};

// A browser's connection to the peer whose port the setting names (logged in as the peer user,
// or anonymously), plain FTP.
inline std::shared_ptr<FTPConnection> browserConnectionToPeer(const std::string& portKey, bool anonymous = false) {
    auto c = std::make_shared<FTPConnection>();
    c->serverAddress = "127.0.0.1:" + std::to_string(requirePeerPort(portKey));
    c->loginUser = anonymous ? "" : requirePeerSetting("PEER_USER");
    c->loginPass = anonymous ? "" : requirePeerSetting("PEER_PASSWORD");
    c->mainConnection = true;
    c->skipSSL = true;
    return c;
}

// One FTPConnection to a peer, with what it reports recorded.
class FTPPeerFixture : public SandboxTest {
protected:
    void TearDown() override {
        connection.reset();
        SandboxTest::TearDown();
    }
    TrustPeerCertificate trust_;

    // A browser connection to the peer whose port the setting names, starting in folder.
    FTPConnection& make(const std::string& portKey, bool tls, bool implicit = false, const std::string& folder = {}) {
        return make(requirePeerPort(portKey), tls, implicit, folder);
    }
    // The same to a port on 127.0.0.1; a server of the test's own takes any login.
    FTPConnection& make(int port, bool tls, bool implicit = false, const std::string& folder = {}) {
        connection = std::make_unique<FTPConnection>();
        auto& c = *connection;
        c.serverAddress = "127.0.0.1:" + std::to_string(port) + folder;
        c.loginUser = peerSetting("PEER_USER").value_or("twtest");
        c.loginPass = peerSetting("PEER_PASSWORD").value_or("Secret123");
        c.mainConnection = true;
        c.skipSSL = !tls;
        c.useImplicitTLS = implicit;
        c.timing.connect = 10;
        c.showAlert = [this](const FTPAlert& alert) {
            std::lock_guard lock(mutex);
            alerts.push_back(alert);
        };
        c.directoryListed = [this](const DirItemList& list, const std::string& folder) {
            listings.push_back(list);
            listedFolders.push_back(folder);
        };
        c.uploadFinished = [this](const std::string& name) { uploads.push_back(name); };
        c.downloadFinished = [this](const std::string& temp, const std::string& saved) {
            downloads.push_back({temp, saved});
        };
        return c;
    }

    bool failed() {
        std::lock_guard lock(mutex);
        return !alerts.empty() || services.count("showErrorForTopFtpTab") > 0;
    }
    // Waits for the n-th listing (main thread callbacks) or a failure.
    bool waitListings(std::size_t n) {
        return waitUntil([&] { return listings.size() >= n || failed(); }, 30) && listings.size() >= n;
    }
    bool waitDownloads(std::size_t n) {
        return waitUntil([&] { return downloads.size() >= n || failed(); }, 60) && downloads.size() >= n;
    }
    bool alertsEmpty() {
        std::lock_guard lock(mutex);
        return alerts.empty();
    }
    bool waitUploads(std::size_t n) {
        return waitUntil([&] { return uploads.size() >= n || failed(); }, 60) && uploads.size() >= n;
    }
    bool waitIdle() {
        return waitUntil([&] { return !connection->isBusy() || failed(); }, 30);
    }
    static std::vector<std::string> names(const DirItemList& list) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item->name().value_or(""));
        std::sort(out.begin(), out.end());
        return out;
    }

    RecordingAppServices services;
    std::unique_ptr<FTPConnection> connection;
    std::mutex mutex;  // guards alerts
    std::vector<FTPAlert> alerts;
    std::vector<DirItemList> listings;
    std::vector<std::string> listedFolders;
    std::vector<std::pair<std::string, std::string>> downloads;
    std::vector<std::string> uploads;
};

}  // namespace test
}  // namespace tw
