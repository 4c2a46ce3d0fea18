/*
 * Resolves link targets as plain text, judges whether a folder would repeat the tree being walked,
 * and carries each step's trail of passed places and unknown links downwards. A step made by below
 * may have its place filled in later by placeGuessed or placeLearnt. The entries left out are
 * gathered separately and joined into one result text.
 */
#include "protocols/FolderWalk.h"

#include <algorithm>

#include "platform/Localize.h"

namespace tw {

namespace {

std::string joinedList(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) text += (text.empty() ? "" : ", ") + entry;
    return text;
}

}  // namespace

// From "/a/b" the target "../c" becomes "/a/b/../c" and then "/a/c". An empty folderPlace makes
// even a relative target absolute, since the "/" is still put between them.
std::string FolderWalk::linkPlace(const std::string& folderPlace, const std::string& target) {
    if (target.empty()) return "";
    const std::string whole = target[0] == '/' ? target : folderPlace + "/" + target;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos) end = whole.size();
        const std::string part = whole.substr(start, end - start);
        if (part == "..") {
            // A relative path keeps the ".." it cannot resolve, so "a/../../x" gives "../x"; an
            // absolute one drops it at the root.
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (whole[0] != '/') parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string place = whole[0] == '/' ? "/" : "";
    for (const auto& part : parts) place += (place.empty() || place == "/" ? "" : "/") + part;
    return place.empty() ? "." : place;
}

bool FolderWalk::leadsBack(const std::vector<std::string>& passed, const std::string& place) {
    if (place.empty()) return false;
    // The folder itself or one above it on the server: walking it would walk this one again.
    const std::string plain = linkPlace("", place);
    // The closing "/" keeps "/srv/a" from matching "/srv/ab", while "/srv/a/b" still counts as
    // below it.
    const std::string below = plain == "/" ? plain : plain + "/";
    return std::any_of(passed.begin(), passed.end(), [&](const std::string& p) {
        if (p.empty()) return false;
        const std::string folder = linkPlace("", p);
        return folder == plain || folder.rfind(below, 0) == 0;
    });
}

FolderWalkStep FolderWalk::below(const FolderWalkStep& parent, const std::string& parentPlace,
                                 const std::string& remote, const std::string& local, bool link,
                                 const std::string& linkPlace) {
    FolderWalkStep step;
    step.remote = remote;
    step.local = local;
    step.passed = parent.passed;
    if (!parentPlace.empty()) step.passed.push_back(parentPlace);
    step.place = linkPlace;
    step.link = link;
    // The count is inherited, so it covers the whole way down and not just this step.
    step.blindLinks = parent.blindLinks + (link && linkPlace.empty() ? 1 : 0);
    return step;
}

void FolderWalk::placeLearnt(FolderWalkStep& step, const std::string& place) {
    // A learnt place is final; only an empty or guessed one is replaced, so the count drops once
    // at most.
    if (place.empty() || (!step.place.empty() && !step.guessed)) return;
    step.place = place;
    step.guessed = false;
    // Takes back the one that below added while the place was empty.
    if (step.link) --step.blindLinks;
}

void FolderWalk::placeGuessed(FolderWalkStep& step, const std::string& place) {
    if (place.empty() || !step.place.empty()) return;
    step.place = place;
    step.guessed = true;
}

std::string FolderWalk::notFollowedText(const std::string& entry) {
    return L("Link not followed, it leads back into the folder it is in: ") + entry;
}

std::string FolderWalk::resultText() const {
    std::string text;
    if (!notEntered_.empty()) text = L("Folders that could not be entered: ") + joinedList(notEntered_);
    if (!stoppedAtBound_.empty()) {
        if (!text.empty()) text += "; ";
        text += L("Links nested too deep, where the server does not tell where they lead, were not followed: ") +
                joinedList(stoppedAtBound_);
    }
    return text;
}

}  // namespace tw
