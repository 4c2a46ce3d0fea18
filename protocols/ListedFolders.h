#pragma once

#include <map>
#include <optional>
#include <string>

namespace tw {

// What a folder walk saw of the server's folders in their listings: which names are real folders
// and which are links, with their targets, by a path the folder was listed under. From it the walk
// works out where a link's target leads without taking "x/.." as the folder that lists x when x is
// itself a link: every step out over a name and every name gone into is read from its folder's
// listing, and a link met on the way is followed to its own target.
class ListedFolders {
public:
    enum class Kind { Folder, Link };
    struct Entry {
        Kind kind = Kind::Folder;
        std::string target;  // a link's, as listed ("" when the server lists none)
    };
    using Entries = std::map<std::string, Entry>;  // files are left out: they lead nowhere

    // Links followed in one target, beyond which it counts as leading nowhere known (a loop).
    static constexpr int kLinksFollowed = 32;

    // A folder's listing under the path it was listed as; none when it could not be listed.
    void note(const std::string& folder, std::optional<Entries> entries);

    struct Resolution {
        std::string place;   // where the target leads, when known
        std::string toList;  // else the folder whose listing would tell, when there is one
    };
    // Where a link listed in the folder at `from` (a path the server knows it by) leads.
    Resolution resolve(const std::string& from, const std::string& target) const;

    void clear() { listed_.clear(); }

private:
    std::map<std::string, std::optional<Entries>> listed_;
};

}  // namespace tw
