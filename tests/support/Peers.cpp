#include "Peers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace tw::test {

std::optional<std::string> peerSetting(const std::string& key) {
    const char* dir = std::getenv("TW_PEERS_DIR");
    if (!dir || !*dir) return std::nullopt;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir) / "env", ec)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq != std::string::npos && line.compare(0, eq, key) == 0 && eq == key.size()) return line.substr(eq + 1);
        }
    }
    return std::nullopt;
}

namespace {

// tests/peers wrote its settings: TW_PEERS_DIR names a folder whose env folder holds a file.
bool peersStarted() {
    const char* dir = std::getenv("TW_PEERS_DIR");
    if (!dir || !*dir) return false;
    std::error_code ec;
    std::filesystem::directory_iterator files(std::filesystem::path(dir) / "env", ec);
    return !ec && files != std::filesystem::directory_iterator();
}

}  // namespace

std::string requirePeerSetting(const std::string& key) {
    // `ctest -L unit` runs without peers: only a suite labelled "peer" may need one.
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        const std::string_view suite = test->test_suite_name();  // "Prefix/NamePeer" when parameterised
        if (!suite.ends_with("Peer"))
            ADD_FAILURE() << "suite " << suite << " needs the peers (" << key << "): its name must end in \"Peer\"";
    }
    auto v = peerSetting(key);
    if (!v && !peersStarted()) {
        // Nothing to wait for: every wait of the test would only run into CTest's time-out.
        ADD_FAILURE() << "the test servers are not started: bash tests/peers/peers.sh start";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    if (!v) ADD_FAILURE() << "peer setting " << key << " missing: were tests/peers started (TW_PEERS_DIR)?";
    return v.value_or("");
}

int requirePeerPort(const std::string& key) { return std::atoi(requirePeerSetting(key).c_str()); }

TrustPeerCertificate::TrustPeerCertificate() {
    if (auto cert = peerSetting("PEER_CERT")) setenv("SSL_CERT_FILE", cert->c_str(), 1);
}

TrustPeerCertificate::~TrustPeerCertificate() { unsetenv("SSL_CERT_FILE"); }

}  // namespace tw::test
