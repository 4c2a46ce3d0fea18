#pragma once

#include <string>
#include <vector>

namespace tw {

// The rule both engines keep while they walk a server folder for a folder download: every real
// folder and file arrives under its own listed name; a link to a folder is walked as a folder,
// unless it leads to the folder being walked, to one the walk passed through to reach it, or
// above those on the server, which would repeat the tree. Where a link leads is taken as the
// server says it really is, or as the listings of the folders its target crosses show; when that
// cannot be learnt, the target's text is taken at its word, and the walk goes no deeper than a
// bound of such links.
struct FolderWalkStep {
    std::string remote;               // the server path the walk lists
    std::string local;                // where its files go, below the job's folder (the entry's name for reports)
    std::vector<std::string> passed;  // places of the folders above it, the walked folder first
    std::string place;                // where it really is, when known before it is entered
    bool guessed = false;             // place is only what the link's text names
    bool link = false;                // reached through a link (not a real folder of its parent)
    int blindLinks = 0;               // links on the way whose place could not be learnt
    // A link whose place is still to be worked out from its listed target, seen from `from` (the
    // place of the folder listing it), before the walk enters it.
    bool placePending = false;
    std::string target;
    std::string from;
};

class FolderWalk {
public:
    // Links whose place cannot be learnt, one below the other, that a walk still follows.
    static constexpr int kBlindLinkDepth = 8;

    // The place a link's target names, seen from the place of the folder that lists it: "" when
    // the target is empty. Only the text is read (".", ".." and repeated "/" resolved).
    static std::string linkPlace(const std::string& folderPlace, const std::string& target);
    // Would a folder at this place repeat the tree the step's folders make (it is one of them, or
    // holds one)?
    static bool leadsBack(const std::vector<std::string>& passed, const std::string& place);
    // The step for a folder listed in parent (at parentPlace) as name; linkPlace "" when the
    // entry is a real folder or a link whose place is not known yet.
    static FolderWalkStep below(const FolderWalkStep& parent, const std::string& parentPlace, const std::string& remote,
                                const std::string& local, bool link, const std::string& linkPlace);
    // May the walk go into this step? No when too many links on its way had no known place.
    static bool withinBound(const FolderWalkStep& step) { return step.blindLinks <= kBlindLinkDepth; }
    // A link step's place, learnt after `below` took it as unknown or a guess: it no longer counts
    // toward the bound, for it or below it.
    static void placeLearnt(FolderWalkStep& step, const std::string& place);
    // A link step whose place could not be learnt takes the one its text names until the server
    // tells better; it still counts toward the bound.
    static void placeGuessed(FolderWalkStep& step, const std::string& place);

    // The job's log line for a link left out.
    static std::string notFollowedText(const std::string& entry);

    // What the walk met, for the job's result.
    void notEntered(const std::string& entry) { notEntered_.push_back(entry); }
    void stoppedAtBound(const std::string& entry) { stoppedAtBound_.push_back(entry); }
    bool complete() const { return notEntered_.empty() && stoppedAtBound_.empty(); }
    // The job's result when it is not complete: which entries did not arrive and why.
    std::string resultText() const;
    void clear() { *this = FolderWalk(); }

private:
    std::vector<std::string> notEntered_;
    std::vector<std::string> stoppedAtBound_;
};

}  // namespace tw
