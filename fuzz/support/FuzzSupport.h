#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fuzz {

// Ends the run as a finding (libFuzzer keeps the input as a crash artifact). For properties the
// sanitizers cannot see: a differential mismatch, a file outside its folder, a hang.
[[noreturn]] void finding(const std::string& what);

// A private folder for this process below $TMPDIR (scripts/fuzz points that into the build
// folder), removed at exit.
const std::filesystem::path& scratchFolder();

// Removes what the folder holds and keeps the folder.
void emptyFolder(const std::filesystem::path& folder);

void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Every item below a folder (links not followed), with type, size, mode, link count, change
// time and link text or a digest of the bytes: two states differ when anything was created,
// removed, written, renamed or re-linked. Items below `skip` are left out.
using TreeState = std::map<std::string, std::string>;
TreeState treeState(const std::filesystem::path& folder, const std::filesystem::path& skip = {});
// The first difference between two states, "" when equal.
std::string treeDifference(const TreeState& before, const TreeState& after);

// True when the path, its links resolved, lies inside the folder.
bool resolvesInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// A folder deep below the scratch folder for an archive and what comes out of it, with files
// beside it that must stay as they are: names that climb a few levels land where the check sees
// them.
class ExtractionBox {
public:
    ExtractionBox();
    const std::filesystem::path& folder() const { return box_; }
    void empty() const { emptyFolder(box_); }
    // A finding when anything outside the box changed, or the box holds more than `expected`.
    void check(const std::vector<std::filesystem::path>& expected) const;

private:
    std::filesystem::path scratch_, box_;
    TreeState beside_;
};

// Reads the way a socket might deliver the bytes: up to 15 pieces whose lengths the fuzzer
// chooses. The choices are taken from the end of the input (FuzzedDataProvider's integers),
// so a captured message followed by a few bytes makes a seed.
struct SplitInput {
    std::string bytes;
    std::vector<std::string_view> pieces;  // views into bytes, in order, together the whole
};
SplitInput splitInput(const uint8_t* data, size_t size);

}  // namespace tw::fuzz
