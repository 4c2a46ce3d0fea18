// TAR extraction (plain, gzip, bzip2, compress) into a scratch folder: whatever the archive
// holds, nothing may be written, changed or linked outside the output folder, and every link
// left inside it must lead to something inside it.
#include "protocols/archives/TARWrapper.h"
#include "support/FuzzSupport.h"

#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

tw::fuzz::ExtractionBox* box = nullptr;

// The name a user's file of this kind would carry: the packing is chosen by the suffix.
const char* archiveName(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\x1f\x8b") return "in.tar.gz";
    if (bytes.substr(0, 3) == "BZh") return "in.tar.bz2";
    if (bytes.substr(0, 2) == "\x1f\x9d") return "in.tar.Z";
    return "in.tar";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    box = new tw::fuzz::ExtractionBox;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    box->empty();
    const fs::path archive = box->folder() / archiveName(bytes);
    const fs::path output = fs::path(archive).replace_extension();
    tw::fuzz::writeFile(archive, bytes);
    tw::TARWrapper::unTARFile(archive.string());

    box->check({archive, output});
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(output, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink() && !tw::fuzz::resolvesInside(output, it->path()))
            tw::fuzz::finding("a link leads out of the output folder: " + it->path().string() + " -> " +
                              fs::read_symlink(it->path()).string());
    }
    return 0;
}
