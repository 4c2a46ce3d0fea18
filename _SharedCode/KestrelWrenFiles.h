#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyList.h"

namespace tw {

// File attributes. Sizes are 64-bit: files of 4 GiB and more are common on servers.
int64_t sizeOfFileAtPath(const std::filesystem::path& path);  // 0 when unreadable
// The creation date where the file system keeps one, else the last change of content.
std::optional<std::chrono::system_clock::time_point> dateOfFileAtPath(const std::filesystem::path& path);
// Keeps the file from other users (owner-only permissions); failures are ignored.
void protectFile(const std::filesystem::path& path);
// Deletes a downloaded copy, but only one inside the temporary folder: a record or an editor
// naming any other path (a Saved File, a file outside the sandbox) leaves it alone.
bool deleteTemporaryCopy(const std::string& path);

// A property-list dictionary of texts from its bytes; absent when the bytes are not one.
std::optional<platform::StringDictionary> dictionaryWithData(std::string_view data);

}  // namespace tw
