/*
 * Maps a path sent by a client to a place on disk beneath the shared root, or refuses it. The
 * client's "." and ".." are first worked out on the text alone, then the remaining names are
 * walked on disk with symbolic links followed. Both the parent folder and the final target are
 * checked against the root. The result keeps the item as named apart from the place it leads to.
 */
#include "protocols/sharing/SharedPathResolver.h"

#include <deque>
#include <vector>

#include "platform/DocumentsDoor.h"
#include "platform/PathInside.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit

std::vector<std::string> splitComponents(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty pieces are dropped, so "/a//b/" gives "a" and "b".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Follows every component, symbolic links included, the way the kernel would; components that
// do not exist are appended as they are.
std::optional<fs::path> resolvePhysically(fs::path current, std::deque<std::string> pending) {
    int hops = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // current has had its links followed already, so its textual parent is also its real
            // one.
            current = current.parent_path();
            continue;
        }
        fs::path next = current / part;
        std::error_code ec;
        auto status = fs::symlink_status(next, ec);
        if (!ec && fs::is_symlink(status)) {
            // Hops are counted over the whole path, which ends links that point at each other.
            if (++hops > kMaxLinkHops) return std::nullopt;
            fs::path link = fs::read_symlink(next, ec);
            if (ec) return std::nullopt;
            std::string text = link.string();
            auto parts = splitComponents(text);
            // The link's own parts go ahead of the names still waiting. At /r with "l/x" pending
            // and l pointing to "../s", the queue becomes "..", "s", "x" and the result is /s/x. A
            // relative link starts from the folder holding it, because current has not moved.
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (!text.empty() && text.front() == '/') current = "/";
            continue;
        }
        current = std::move(next);
    }
    return current;
}

}  // namespace

bool hasControlCharacters(std::string_view text) {
    // Reading the bytes as unsigned lets UTF-8 names pass; as negative chars they would compare
    // below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::optional<SharedPath> resolveSharedPath(const fs::path& root, std::string_view clientPath) {
    if (hasControlCharacters(clientPath)) return std::nullopt;
    std::error_code ec;
    // The walk starts from the root and the result is made relative to it, so the root's own links
    // must be resolved first. A root that does not exist fails here.
    fs::path realRoot = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    return resolveSharedPathBelow(realRoot, clientPath);
}

std::optional<SharedPath> resolveSharedPathBelow(const fs::path& realRoot, std::string_view clientPath) {
    if (hasControlCharacters(clientPath)) return std::nullopt;

    // The client's own view first: ".." may not climb above its root.
    std::vector<std::string> names;
    for (auto& part : splitComponents(clientPath)) {
        if (part == ".") continue;
        if (part == "..") {
            if (names.empty()) return std::nullopt;
            names.pop_back();
            continue;
        }
        names.push_back(std::move(part));
    }

    SharedPath out;
    if (names.empty()) {
        out.entry = out.target = realRoot;
        return out;
    }
    std::string leaf = names.back();
    names.pop_back();
    auto parent = resolvePhysically(realRoot, {names.begin(), names.end()});
    const platform::DocumentsDoor door(realRoot);
    if (!parent || door.leadsOut(*parent)) return std::nullopt;
    // The last name is not followed in entry, so for a symbolic link entry is the link itself and
    // target is where it leads.
    out.entry = *parent / leaf;
    auto target = resolvePhysically(*parent, {leaf});
    if (!target || door.leadsOut(*target)) return std::nullopt;
    out.target = *target;
    out.relative = out.target.lexically_relative(realRoot).generic_string();
    // A link that leads back to the root gives "."; clearing it matches what a request for "/"
    // returns.
    if (out.relative == ".") out.relative.clear();
    return out;
}

}  // namespace tw
