#pragma once

#include <string>
#include <vector>

namespace tw {

// Unpacks plain, gzip-, bzip2- and compress-packed TAR archives beside themselves.
class TARWrapper {
public:
    // Extracts into the archive's path without its last extension (photos.tar.gz -> photos.tar),
    // or the folder beside it when that is held (HeldLocalFiles::unheldFolderPath).
    // A name with no TAR suffix extracts nothing and answers true.
    static bool unTARFile(const std::string& path);
    // The same, writing nothing when the output folder is not really inside `within` (a link on its
    // way leading out); empty `within` sets no bound. After extraction no link the unpack made
    // leads outside the output folder; links that were there stay.
    static bool unTARFile(const std::string& path, const std::string& within);

    struct Result {
        bool ok = false;  // false also when the archive had members and none was unpacked
        std::vector<std::string> leftOut;  // members refused or not written, each also logged
    };
    // `readFrom`, when given, is where the archive's bytes are read (a descriptor's /proc name);
    // the output folder and the packing still follow `path`.
    static Result unTAR(const std::string& path, const std::string& within, const std::string& readFrom = {});

    // A file member is written under this prefix and six characters beside its target until it
    // is whole.
    static constexpr const char* kUnfinishedMemberPrefix = ".tw-untar-";
};

}  // namespace tw
