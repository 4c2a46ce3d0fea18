#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tw::platform {

// A published link to a file, and when it stops working.
struct PublishedLink {
    std::string url;
    std::chrono::system_clock::time_point expires;
};

struct LinkPublisherConfig {
    std::filesystem::path publishFolder;  // served as is by a web server at baseAddress
    std::string baseAddress;              // "https://host/links", no final "/"
    double lifetimeSeconds = 30 * 24 * 3600.0;
    std::filesystem::path manifest;       // the tokens and their expiry; never inside publishFolder
};

// Public links to Cloud files. A link is a bearer credential: its token is 128 random bits, its
// entry is removed when it expires, and neither is ever logged. Publishing hard-links the file
// to "<publish>/<token>/<name>" (a copy across file systems, so call it off the main loop).
class LinkPublisher {
public:
    static void configure(const LinkPublisherConfig& config);
    static bool isConfigured();

    // Nothing when unconfigured or when the file could not be placed.
    static std::optional<PublishedLink> publish(const std::filesystem::path& file);

    // Removes every expired entry (also run by a main-loop timer at the next expiry).
    static void sweep();
};

}  // namespace tw::platform
