#include "protocols/ListedFolders.h"

#include <deque>
#include <vector>

namespace tw {

namespace {

using Parts = std::vector<std::string>;

// The names of a path, "." and empty ones left out.
Parts partsOf(const std::string& path) {
    Parts parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// An absolute path without "..": the only kind a folder is known by.
std::optional<Parts> plainParts(const std::string& path) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    Parts parts = partsOf(path);
    for (const auto& part : parts)
        if (part == "..") return std::nullopt;
    return parts;
}

std::string pathOf(const Parts& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
    return path.empty() ? "/" : path;
}

}  // namespace

void ListedFolders::note(const std::string& folder, std::optional<Entries> entries) {
    const auto parts = plainParts(folder);
    if (!parts) return;
    listed_[pathOf(*parts, parts->size())] = std::move(entries);
}

ListedFolders::Resolution ListedFolders::resolve(const std::string& from, const std::string& target) const {
    if (target.empty()) return {};
    auto found = plainParts(from);
    if (!found) return {};
    Parts at = target[0] == '/' ? Parts{} : std::move(*found);
    const Parts first = partsOf(target);
    std::deque<std::string> steps(first.begin(), first.end());
    int followed = 0;
    // Where `target`, a link's own, goes on from `at`: the link's place stands for it.
    const auto follow = [&](const std::string& linkTarget) {
        if (linkTarget.empty() || ++followed > kLinksFollowed) return false;
        if (linkTarget[0] == '/') at.clear();
        const Parts more = partsOf(linkTarget);
        steps.insert(steps.begin(), more.begin(), more.end());
        return true;
    };
    while (!steps.empty()) {
        const std::string step = steps.front();
        steps.pop_front();
        const bool out = step == "..";
        if (out && at.empty()) continue;  // above the root is the root
        // The folder whose listing says what the name is: the one it is in.
        const std::size_t depth = out ? at.size() - 1 : at.size();
        const std::string name = out ? at.back() : step;
        const std::string folder = pathOf(at, depth);
        const auto listing = listed_.find(folder);
        if (listing == listed_.end()) return {"", folder};
        if (!listing->second) return {};
        const auto entry = listing->second->find(name);
        // A file, a hidden or a missing name: where the target leads is not learnt.
        if (entry == listing->second->end()) return {};
        if (entry->second.kind == Kind::Folder) {
            if (out) at.pop_back();
            else at.push_back(name);
            continue;
        }
        // A link in the way: its own target first, then out of where that leads.
        if (out) {
            at.pop_back();
            steps.push_front("..");
        }
        if (!follow(entry->second.target)) return {};
    }
    return {pathOf(at, at.size()), ""};
}

}  // namespace tw
