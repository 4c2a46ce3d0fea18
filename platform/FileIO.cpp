#include "platform/FileIO.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tw::platform {

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

std::string fileBytes(const std::filesystem::path& path) { return readWholeFile(path).value_or(""); }

std::string filePathOf(const std::string& url) {
    static const std::string kScheme = "file://";
    return url.rfind(kScheme, 0) == 0 ? url.substr(kScheme.size()) : "";
}

}  // namespace tw::platform
