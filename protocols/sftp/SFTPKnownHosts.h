#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tw {

// Remembered host-key fingerprints, one per server and port. Kept in the private Library folder:
// Saved Files is shared over Wi-Fi, and whoever can write the list can vouch for any server.
class SFTPKnownHosts {
public:
    enum class Verdict { remembered, matches, changed, storeFailed };

    // The default store is Library/SFTPKnownHosts.
    static std::filesystem::path defaultPath();

    // Compares with the remembered fingerprint; remembers it when there was none.
    static Verdict check(const std::string& server, int port, const std::string& fingerprint,
                         std::string* rememberedOut = nullptr);
    static std::optional<std::string> remembered(const std::string& server, int port);
    static bool forget(const std::string& server, int port);
};

}  // namespace tw
