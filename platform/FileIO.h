#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw::platform {

// Writes every byte, retrying short writes and interrupted calls; false on any error.
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

// Why a file was not read whole.
enum class ReadFailure {
    kNone,
    kMissing,      // nothing at the name
    kUnreadable,   // there, and not a plain file, refused, or changed size while read
    kOutOfMemory,  // its bytes did not fit in the memory free
};

struct WholeFile {
    std::optional<std::string> bytes;
    ReadFailure failure = ReadFailure::kNone;
};

// Every byte of a plain file as it was sized when opened, in one buffer; absent, never a part,
// when it cannot be read whole.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);
WholeFile readWholeFileWithReason(const std::filesystem::path& path);
// The same, "" for a file that cannot be read (an attachment or a picture to hand on as it is).
std::string fileBytes(const std::filesystem::path& path);

// Tests: asked before each whole-file read opens its file; a non-zero answer is the error the
// open fails with (EACCES stands for a file the user may not read, which root always may).
void failWholeFileReadsForTesting(std::function<int(const std::filesystem::path&)> fault);

// The path of a "file://" address as the pickers and stores write it ("file://" and the path
// as it is, unescaped); "" for any other address.
std::string filePathOf(const std::string& url);

}  // namespace tw::platform
