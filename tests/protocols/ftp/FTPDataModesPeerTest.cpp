#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/net/TLSClientContext.h"
#include "support/FTPPeerFixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Every TLS handshake the connection's context completes, in order: the control connection's
// first, then one per data connection.
class HandshakeLog {
public:
    void watch(FTPConnection& c) {
        FTPConnectionTestAccess::tls(c).setHandshakeObserver([this](const platform::TLSOutcome& outcome) {
            std::lock_guard lock(mutex_);
            outcomes_.push_back(outcome);
        });
    }
    std::vector<platform::TLSOutcome> outcomes() {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }

private:
    std::mutex mutex_;  // guards outcomes_
    std::vector<platform::TLSOutcome> outcomes_;
};

// The TLS versions of every handshake a vsftpd peer logged ("SSL version: TLSv1.2, SSL cipher:
// ..."). Its sessions' handshakes are logged by another process than their commands, so they
// cannot be told apart: this is the whole peer's record.
std::vector<std::string> serverHandshakeVersions(const std::string& logName) {
    std::ifstream in(fs::path(test::requirePeerSetting("VSFTPD_LOG_DIR")) / (logName + ".log"));
    std::vector<std::string> versions;
    const std::string mark = "SSL version: ";
    for (std::string line; std::getline(in, line);)
        if (auto at = line.find(mark); at != std::string::npos)
            versions.push_back(line.substr(at + mark.size(), line.find(',', at) - at - mark.size()));
    return versions;
}

struct DataMode {
    const char* name;
    const char* portKey;
    bool implicit;
    const char* usePASV;  // the setting "UsePASV", or nullptr to leave it unset
    const char* version;    // what every handshake must settle on
    const char* cappedLog;  // a peer held to that version: its log, $VSFTPD_LOG_DIR/<cappedLog>.log
    int pasvSent;           // over the six data connections
};

void PrintTo(const DataMode& mode, std::ostream* out) { *out << mode.name; }

class FTPDataModesPeer : public test::FTPPeerFixture, public ::testing::WithParamInterface<DataMode> {
protected:
    void TearDown() override {
        platform::UserDefaults::standard().removeObjectForKey(kUsePASVKey);
        FTPPeerFixture::TearDown();
    }
    HandshakeLog handshakes;
};

TEST_P(FTPDataModesPeer, SixDataConnectionsInARowResumeTheControlSession) {
    const auto& mode = GetParam();
    if (mode.usePASV) platform::UserDefaults::standard().setObject(mode.usePASV, kUsePASVKey);
    test::PeerFolder folder;
    const std::string big = test::randomBytes(300000, 21);
    folder.put("big.bin", big);
    const std::string remote = folder.path.string();
    const fs::path local = platform::Sandbox::documents() / "up.bin";
    fs::create_directories(local.parent_path());

    auto& c = make(mode.portKey, true, mode.implicit);
    handshakes.watch(c);
    // Listing, download and upload twice over: six data connections on one control connection.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::string upName = "up" + std::to_string(round) + ".bin";
        c.changeDirectory(remote);
        ASSERT_TRUE(waitListings(round)) << c.transferLog();
        auto expected = std::vector<std::string>{"big.bin"};
        if (round == 2) expected.push_back("up1.bin");
        EXPECT_EQ(names(listings.back()), expected);
        ASSERT_TRUE(waitIdle());

        c.downloadFile("big.bin", 0, remote, false, false, 0);
        ASSERT_TRUE(waitDownloads(round)) << c.transferLog();
        EXPECT_EQ(test::readFile(downloads.back().first), big);
        ASSERT_TRUE(waitIdle());

        const std::string upBytes = big.substr(static_cast<std::size_t>(round) * 1000);
        test::writeFile(local, upBytes);
        c.uploadFile(upName, local.string(), remote, false, 0);
        ASSERT_TRUE(waitUploads(round)) << c.transferLog();
        EXPECT_EQ(test::readFile(folder.path / upName), upBytes);
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_FALSE(failed());

    const std::string log = c.transferLog();
    EXPECT_EQ(test::occurrences(log, ">>> PASV\r\n"), mode.pasvSent) << log;
    EXPECT_EQ(test::occurrences(log, "!!! No PASV allowed? Trying PORT...\r\n"), mode.pasvSent == 1 ? 1 : 0) << log;
    EXPECT_EQ(test::occurrences(log, ">>> PORT 127,0,0,1,"), mode.pasvSent == 6 ? 0 : 6) << log;
    EXPECT_EQ(FTPConnectionTestAccess::controlTLSVersion(c), mode.version);

    // The client's view: a fresh control session, then six data connections that resumed it.
    const auto outcomes = handshakes.outcomes();
    ASSERT_EQ(outcomes.size(), 7u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].version, mode.version);
        EXPECT_EQ(outcomes[i].resumed, i > 0);
    }

    // A peer held to TLS 1.2 really spoke nothing else, with this client or any other.
    if (mode.cappedLog) {
        const auto versions = serverHandshakeVersions(mode.cappedLog);
        EXPECT_GE(versions.size(), 7u);
        for (const auto& version : versions) EXPECT_EQ(version, mode.version);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FTPDataModesPeer,
    ::testing::Values(
        // Passive data connections under each TLS version and both ways into TLS.
        DataMode{"ExplicitTLS13", "VSFTPD_PORT", false, nullptr, "TLSv1.3", nullptr, 6},
        DataMode{"ImplicitTLS13", "VSFTPD_IMPLICIT_PORT", true, nullptr, "TLSv1.3", nullptr, 6},
        DataMode{"ExplicitTLS12", "VSFTPD_TLS12_PORT", false, nullptr, "TLSv1.2", "tls12", 6},
        DataMode{"ImplicitTLS12", "VSFTPD_TLS12_IMPLICIT_PORT", true, nullptr, "TLSv1.2", "tls12implicit", 6},
        // Active data connections: after the server refused PASV once, or chosen by the setting.
        DataMode{"PASVRefusedExplicitTLS13", "VSFTPD_TLS_NOPASV_PORT", false, nullptr, "TLSv1.3", nullptr, 1},
        DataMode{"UsePASVOffExplicitTLS13", "VSFTPD_PORT", false, "0", "TLSv1.3", nullptr, 0},
        DataMode{"UsePASVOffImplicitTLS13", "VSFTPD_IMPLICIT_PORT", true, "0", "TLSv1.3", nullptr, 0},
        DataMode{"UsePASVOffExplicitTLS12", "VSFTPD_TLS12_PORT", false, "0", "TLSv1.2", "tls12", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw
