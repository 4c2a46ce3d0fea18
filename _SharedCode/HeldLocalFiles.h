#pragma once

#include <filesystem>
#include <string>

namespace tw {

// The local copies no download may write over: the copy an open editor of a server file saves
// into, and the source of every queued, running or paused upload until the upload has read it;
// and the names the application keeps for itself directly in Documents, which no person's entry
// is given. Any thread.
class HeldLocalFiles {
public:
    // Holds a path while it lives (an open editor's copy).
    class Hold {
    public:
        Hold() = default;
        explicit Hold(std::string path);
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
        void release();

    private:
        std::string path_;
    };

    // The application's own folders and files in Documents (the Documents view hides them; the
    // age clean-up empties Downloads; every import empties Inbox), the database's journal files
    // among them. Exact case.
    static bool isKeptName(const std::string& name);
    // Is path such a name directly in Documents?
    static bool isKeptInDocuments(const std::filesystem::path& path);
    // Documents/Inbox: the platform copies a handed file there and the import empties it.
    static std::filesystem::path importInbox();
    // A folder a download writes into: itself, or when it is the import's Inbox or lies below it
    // (a job an earlier build stored may name it), the same place below the folder beside it.
    static std::filesystem::path outsideImportInbox(const std::filesystem::path& folder);

    // Held by an editor or an upload, or a name kept in Documents.
    static bool isHeld(const std::filesystem::path& path);
    // Held by a Hold that lives (an open editor's copy), whatever the queue holds.
    static bool hasHold(const std::filesystem::path& path);
    // The usual path, or when it is held the first of "base-2.ext", "base-3.ext", ... beside
    // it that none holds and that does not exist yet.
    static std::filesystem::path unheldPath(const std::filesystem::path& usual);
    // The same for a folder that is written into: a folder already there under the name beside
    // is added to, as a folder is under its usual name, so a second run lands where the first did.
    static std::filesystem::path unheldFolderPath(const std::filesystem::path& usual);
};

}  // namespace tw
