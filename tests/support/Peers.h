#pragma once

#include <optional>
#include <string>

namespace tw::test {

// What tests/peers wrote about the real servers it started ($TW_PEERS_DIR/env/*): ports, the
// test user, the certificate. Absent when the peers were not started.
std::optional<std::string> peerSetting(const std::string& key);
// The setting, or a test failure naming the missing key. A test that asks must be in a suite
// whose name ends in "Peer" (labelled "peer"), else it fails: unit tests run without peers.
std::string requirePeerSetting(const std::string& key);
int requirePeerPort(const std::string& key);

// While alive, TLS trusts the peers' self-signed certificate (through SSL_CERT_FILE).
class TrustPeerCertificate {
public:
    TrustPeerCertificate();
    ~TrustPeerCertificate();
    TrustPeerCertificate(const TrustPeerCertificate&) = delete;
    TrustPeerCertificate& operator=(const TrustPeerCertificate&) = delete;
};

}  // namespace tw::test
