#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

// A set of local paths asked "does this path end with one of them?" (a plain byte suffix test;
// empty paths are never kept). Kept as a trie of the reversed paths, so an answer walks the
// asked path once, however many paths the set holds.
class LocalPathSuffixes {
public:
    LocalPathSuffixes() = default;
    explicit LocalPathSuffixes(const std::vector<std::string>& paths);

    void add(std::string_view path);
    bool matches(std::string_view path) const;
    bool empty() const { return terminal_.size() == 1; }

private:
    int32_t child(int32_t node, unsigned char byte) const;

    std::vector<bool> terminal_{false};  // per node (the root is 0): a kept path ends here
    std::unordered_map<uint64_t, int32_t> edges_;  // (node << 8 | byte) -> child
};

}  // namespace tw
