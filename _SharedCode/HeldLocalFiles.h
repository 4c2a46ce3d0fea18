#pragma once

#include <filesystem>
#include <string>

namespace tw {

// The local copies no download may write over: the copy an open editor of a server file saves
// into, and the source of every queued, running or paused upload until the upload has read it.
// Any thread.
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

    static bool isHeld(const std::filesystem::path& path);
    // Held by a Hold that lives (an open editor's copy), whatever the queue holds.
    static bool hasHold(const std::filesystem::path& path);
    // The usual path, or when another holds it the first of "base-2.ext", "base-3.ext", ... beside
    // it that none holds and that does not exist yet.
    static std::filesystem::path unheldPath(const std::filesystem::path& usual);
};

}  // namespace tw
