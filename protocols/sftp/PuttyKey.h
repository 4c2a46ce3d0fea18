#pragma once

#include <string>
#include <string_view>

namespace tw {

// Reads PuTTY private key files (.ppk versions 2 and 3, plain or passphrase-protected) and
// re-encodes the key as an unencrypted OpenSSH private key text that the SSH client loads.
class PuttyKey {
public:
    enum class Status { ok, notPutty, needsPassphrase, wrongPassphrase, unsupported, malformed };
    struct Result {
        Status status = Status::malformed;
        std::string opensshKey;  // "-----BEGIN OPENSSH PRIVATE KEY-----..." when ok
        std::string error;       // why not, for the debug log (never key material)
        ~Result();
    };

    static bool looksLikePuttyKey(std::string_view text);
    // passphrase is ignored for unencrypted files.
    static Result toOpenSSH(std::string_view text, std::string_view passphrase);
};

}  // namespace tw
