#include "support/FuzzSupport.h"

#include "platform/Log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tw::fuzz {

namespace fs = std::filesystem;

void finding(const std::string& what) {
    std::fprintf(stderr, "==FINDING== %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

// Product log lines would flood the fuzzer's output and slow every run down. Every target links
// this file, so its start-up silences them.
const bool kLogSilenced = [] {
    platform::setLogSink([](const std::string&) {});
    return true;
}();

struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "tw-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) finding("no scratch folder below " + fs::temp_directory_path().string());
        // Canonical, so that checks comparing resolved paths see the same prefix.
        path = fs::canonical(pattern);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string digest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::to_string(std::hash<std::string>{}(bytes.str()));
}

}  // namespace

const fs::path& scratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

void emptyFolder(const fs::path& folder) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        std::error_code ignored;
        // Folders without permissions would stop remove_all.
        fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                        ignored);
        fs::remove_all(item.path(), ignored);
    }
    fs::create_directories(folder, ec);
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TreeState treeState(const fs::path& folder, const fs::path& skip) {
    TreeState state;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (!skip.empty() && p == skip) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_nlink) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(p, ec).string();
        else if (S_ISREG(st.st_mode)) what += " #" + digest(p);
        state[p.lexically_relative(folder).string()] = what;
    }
    return state;
}

std::string treeDifference(const TreeState& before, const TreeState& after) {
    for (const auto& [path, what] : before) {
        auto now = after.find(path);
        if (now == after.end()) return path + " is gone";
        if (now->second != what) return path + " changed: " + what + " became " + now->second;
    }
    for (const auto& [path, what] : after)
        if (!before.count(path)) return path + " appeared (" + what + ")";
    return {};
}

bool resolvesInside(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    fs::path rel = real.lexically_relative(fs::weakly_canonical(folder, ec));
    return !ec && !rel.empty() && *rel.begin() != "..";
}

ExtractionBox::ExtractionBox() : scratch_(scratchFolder()), box_(scratch_ / "a/b/c/box") {
    fs::create_directories(box_);
    writeFile(box_.parent_path() / "beside.txt", "beside\n");
    writeFile(scratch_ / "a/top.txt", "top\n");
    beside_ = treeState(scratch_, box_);
}

void ExtractionBox::check(const std::vector<fs::path>& expected) const {
    std::string changed = treeDifference(beside_, treeState(scratch_, box_));
    if (!changed.empty()) finding("outside the box: " + changed);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(box_, ec))
        if (std::find(expected.begin(), expected.end(), item.path()) == expected.end())
            finding("in the box beside the archive and its output: " + item.path().string());
}

SplitInput splitInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider choices(data, size);
    size_t count = choices.ConsumeIntegralInRange<size_t>(0, 15);
    std::vector<size_t> lengths;
    for (size_t i = 0; i < count; ++i) lengths.push_back(choices.ConsumeIntegral<uint16_t>());
    SplitInput in;
    in.bytes = choices.ConsumeRemainingBytesAsString();
    std::string_view rest(in.bytes);
    for (size_t length : lengths) {
        size_t take = length % (rest.size() + 1);
        in.pieces.push_back(rest.substr(0, take));
        rest.remove_prefix(take);
    }
    in.pieces.push_back(rest);
    return in;
}

}  // namespace tw::fuzz
