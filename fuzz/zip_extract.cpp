// ZIP extraction into a scratch folder: whatever the archive holds, nothing may be written,
// changed or linked outside the destination, and no link may be left inside it.
#include "protocols/archives/ZipArchive.h"
#include "support/FuzzSupport.h"

#include <string>

namespace {

namespace fs = std::filesystem;

tw::fuzz::ExtractionBox* box = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    box = new tw::fuzz::ExtractionBox;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archive = box->folder() / "in.zip", destination = box->folder() / "out";
    box->empty();
    fs::create_directory(destination);
    tw::fuzz::writeFile(archive, std::string_view(reinterpret_cast<const char*>(data), size));
    // Both ways in: entries with the traditional encryption need the password (the seeds use
    // "pw"); the second pass overwrites what the first extracted.
    for (bool withPassword : {false, true}) {
        tw::ZipArchive zip;
        bool opened = withPassword ? zip.UnzipOpenFile(archive.string(), "pw") : zip.UnzipOpenFile(archive.string());
        if (opened) zip.UnzipFileTo(destination.string(), withPassword);
        zip.UnzipCloseFile();
    }
    tw::ZipArchive::UnzipIsEncrypted(archive.string());

    box->check({archive, destination});
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(destination, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink()) tw::fuzz::finding("a link was extracted: " + it->path().string());
    }
    return 0;
}
