#pragma once

#include <string>

namespace tw {

// Unpacks plain, gzip-, bzip2- and compress-packed TAR archives beside themselves.
class TARWrapper {
public:
    // Extracts into the archive's path without its last extension (photos.tar.gz -> photos.tar).
    // A name with no TAR suffix extracts nothing and answers true.
    static bool unTARFile(const std::string& path);
    // The same, writing nothing when the output folder is not really inside `within` (a link on its
    // way leading out); empty `within` sets no bound. After extraction no link of the output
    // folder leads outside it.
    static bool unTARFile(const std::string& path, const std::string& within);
};

}  // namespace tw
