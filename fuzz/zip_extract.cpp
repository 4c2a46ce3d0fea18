// ZIP extraction into a scratch folder: whatever the archive holds, nothing may be written,
// changed or linked outside the destination, and no link may be left inside it.
#include "protocols/archives/ZipArchive.h"
#include "support/FuzzSupport.h"

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct World {
    fs::path scratch, work, archive, destination;
    tw::fuzz::TreeState beside;  // all but the destination and the archive, as it must stay
};
World* world = nullptr;

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tw::fuzz::silenceLog();
    world = new World;
    world->scratch = tw::fuzz::scratchFolder();
    // Deep enough that names climbing a few levels would land in the scratch folder, where the
    // check sees them; files beside the destination that must stay as they are.
    world->work = world->scratch / "a/b/c/work";
    world->destination = world->work / "out";
    world->archive = world->work / "in.zip";
    fs::create_directories(world->destination);
    writeFile(world->work / "beside.txt", "beside\n");
    writeFile(world->scratch / "a/top.txt", "top\n");
    writeFile(world->archive, "");
    world->beside = tw::fuzz::treeState(world->scratch, world->destination);
    world->beside.erase(world->archive.lexically_relative(world->scratch).string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::emptyFolder(world->destination);
    writeFile(world->archive, std::string_view(reinterpret_cast<const char*>(data), size));
    // Both ways in: entries with the traditional encryption need the password (the seeds use "pw").
    for (bool withPassword : {false, true}) {
        tw::ZipArchive zip;
        bool opened = withPassword ? zip.UnzipOpenFile(world->archive.string(), "pw")
                                   : zip.UnzipOpenFile(world->archive.string());
        if (opened) zip.UnzipFileTo(world->destination.string(), withPassword);
        zip.UnzipCloseFile();
    }
    tw::ZipArchive::UnzipIsEncrypted(world->archive.string());

    auto beside = tw::fuzz::treeState(world->scratch, world->destination);
    beside.erase(world->archive.lexically_relative(world->scratch).string());
    std::string changed = tw::fuzz::treeDifference(world->beside, beside);
    if (!changed.empty()) tw::fuzz::finding("outside the destination: " + changed);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(world->destination, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink()) tw::fuzz::finding("a link was extracted: " + it->path().string());
    }
    return 0;
}
