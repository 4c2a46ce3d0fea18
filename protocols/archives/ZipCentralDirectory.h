#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace tw {

// Takes entries out of a closed ZIP archive's central directory (by their position in it) and
// rewrites the end records: readers no longer see them. Their local data stays as dead bytes.
// False when the archive's end records cannot be read.
bool dropCentralDirectoryEntries(const std::string& path, const std::set<uint64_t>& positions);

}  // namespace tw
