#include "platform/PathInside.h"

#include <optional>
#include <vector>

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

// The components of a normal path, without the empty one a trailing separator leaves.
std::vector<fs::path> componentsOf(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const auto& part : path)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

bool normalIsInside(const fs::path& folder, const fs::path& path, FolderItself itself) {
    const auto f = componentsOf(folder), p = componentsOf(path);
    if (f.empty() || p.size() < f.size()) return false;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (p[i] != f[i]) return false;
    return p.size() > f.size() || itself == FolderItself::Inside;
}

// Absolute, then resolved as far as it exists; the rest is made normal as text.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    fs::path real = fs::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return real;
}

}  // namespace

bool pathIsInside(const fs::path& folder, const fs::path& path, FolderItself itself) {
    if (folder.empty() || path.empty()) return false;
    const auto f = resolved(folder), p = resolved(path);
    return f && p && normalIsInside(*f, *p, itself);
}

bool nameIsInside(const fs::path& folder, const std::string& name) {
    if (folder.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    std::error_code ec;
    const auto status = fs::symlink_status(folder / name, ec);
    if (!ec && fs::is_symlink(status)) return pathIsInside(folder, folder / name);
    return true;
}

bool pathIsInsideLexically(const fs::path& folder, const fs::path& path, FolderItself itself) {
    if (folder.empty() || path.empty() || folder.is_absolute() != path.is_absolute()) return false;
    const fs::path f = folder.lexically_normal(), p = path.lexically_normal();
    // A relative folder is left by any ".." that comes before a name: "a/../.." is outside ".".
    if (!p.is_absolute()) {
        const auto rel = p.lexically_relative(f);
        if (rel.empty() || *rel.begin() == "..") return false;
        return rel != "." || itself == FolderItself::Inside;
    }
    return normalIsInside(f, p, itself);
}

}  // namespace tw::platform
