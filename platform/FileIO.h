#pragma once

#include <cstddef>
#include <string_view>

namespace tw::platform {

// Writes every byte, retrying short writes and interrupted calls; false on any error.
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

}  // namespace tw::platform
