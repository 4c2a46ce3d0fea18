/*
 * Stores paths back to front as numbered nodes, so that a suffix test becomes a prefix walk from
 * the root. A node's number is its index in terminal_, and the vector's size is therefore the next
 * free number.
 */
#include "remote/LocalPathSuffixes.h"

namespace tw {

namespace {

// The byte fills the low eight bits and the node the bits above, so no two edges share a key: node
// 3 with byte 97 gives 3 * 256 + 97 = 865.
uint64_t edgeKey(int32_t node, unsigned char byte) { return (static_cast<uint64_t>(node) << 8) | byte; }

}  // namespace

LocalPathSuffixes::LocalPathSuffixes(const std::vector<std::string>& paths) {
    for (const auto& p : paths) add(p);
}

int32_t LocalPathSuffixes::child(int32_t node, unsigned char byte) const {
    auto it = edges_.find(edgeKey(node, byte));
    return it == edges_.end() ? -1 : it->second;
}

void LocalPathSuffixes::add(std::string_view path) {
    if (path.empty()) return;
    int32_t node = 0;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const auto byte = static_cast<unsigned char>(*it);
        int32_t next = child(node, byte);
        if (next < 0) {
            next = static_cast<int32_t>(terminal_.size());
            terminal_.push_back(false);
            edges_.emplace(edgeKey(node, byte), next);
        }
        node = next;
    }
    terminal_[static_cast<std::size_t>(node)] = true;
}

bool LocalPathSuffixes::matches(std::string_view path) const {
    int32_t node = 0;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        node = child(node, static_cast<unsigned char>(*it));
        if (node < 0) return false;
        // The shortest kept suffix settles it: with "b/c" kept, "a/b/c" matches after three bytes.
        if (terminal_[static_cast<std::size_t>(node)]) return true;
    }
    return false;
}

}  // namespace tw
