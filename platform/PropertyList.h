#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tw::platform {

// A flat property-list dictionary of texts, read from XML or binary plists and written as XML.
// Numbers and booleans read from a file come back as their decimal text ("1"/"0" for booleans).
using StringDictionary = std::map<std::string, std::string>;

std::optional<StringDictionary> readStringPlist(const std::filesystem::path& path);
std::optional<StringDictionary> parseStringPlist(const std::string& bytes);
std::string xmlStringPlist(const StringDictionary& values);

// Writes the file through a temporary sibling and an atomic rename, with the given mode.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0600);

}  // namespace tw::platform
