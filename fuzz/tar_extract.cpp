// TAR extraction (plain, gzip, bzip2, compress) into a scratch folder: whatever the archive
// holds, nothing may be written, changed or linked outside the output folder, and every link
// left inside it must lead to something inside it.
#include "protocols/archives/TARWrapper.h"
#include "support/FuzzSupport.h"

#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

struct World {
    fs::path scratch, box;
    tw::fuzz::TreeState beside;  // all but the box that holds the archive and its output
};
World* world = nullptr;

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The name a user's file of this kind would carry: the packing is chosen by the suffix.
const char* archiveName(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\x1f\x8b") return "in.tar.gz";
    if (bytes.substr(0, 3) == "BZh") return "in.tar.bz2";
    if (bytes.substr(0, 2) == "\x1f\x9d") return "in.tar.Z";
    return "in.tar";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tw::fuzz::silenceLog();
    world = new World;
    world->scratch = tw::fuzz::scratchFolder();
    // Deep enough that names climbing a few levels would land in the scratch folder, where the
    // check sees them; files beside the box that must stay as they are.
    world->box = world->scratch / "a/b/c/box";
    fs::create_directories(world->box);
    writeFile(world->box.parent_path() / "beside.txt", "beside\n");
    writeFile(world->scratch / "a/top.txt", "top\n");
    world->beside = tw::fuzz::treeState(world->scratch, world->box);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tw::fuzz::emptyFolder(world->box);
    const fs::path archive = world->box / archiveName(bytes);
    const fs::path output = fs::path(archive).replace_extension();
    writeFile(archive, bytes);
    tw::TARWrapper::unTARFile(archive.string());

    std::string changed = tw::fuzz::treeDifference(world->beside, tw::fuzz::treeState(world->scratch, world->box));
    if (!changed.empty()) tw::fuzz::finding("outside the box: " + changed);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(world->box, ec))
        if (item.path() != archive && item.path() != output)
            tw::fuzz::finding("beside the output folder: " + item.path().string());
    for (auto it = fs::recursive_directory_iterator(output, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink() && !tw::fuzz::resolvesInside(output, it->path()))
            tw::fuzz::finding("a link leads out of the output folder: " + it->path().string() + " -> " +
                              fs::read_symlink(it->path()).string());
    }
    return 0;
}
