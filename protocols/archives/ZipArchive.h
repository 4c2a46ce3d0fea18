#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tw {

namespace platform {
class DocumentsDoor;
class UniqueFd;
}

// Packs and unpacks ZIP archives. Entries with the traditional PKWARE encryption can be read
// with a password; nothing is ever written encrypted.
class ZipArchive {
public:
    static constexpr int64_t kInvalidBackgroundTask = 0;

    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // A folder the archive's work stays inside: every file and folder an archive reads is opened
    // through its door (resolved beneath it as it is opened), and extraction writes nothing whose
    // real place is outside it. Empty (the default): no bound beyond the destination's own.
    void setBoundary(const std::string& folder);

    bool CreateZipFile2(const std::string& path);
    bool OpenZipFile2(const std::string& path);
    // A file that cannot be opened adds nothing; one whose reading fails part-way is taken out of
    // the archive again when it is closed (never stored cut short). Either is false and is named
    // in leftOut(); a file or a folder whose way leads outside the bound is named in ledOut().
    // A date before 1980, which a ZIP cannot hold, is stored as 1980-01-01 00:00, one after 2107
    // as 2107-12-31 23:59:58.
    bool addFileToZip(const std::string& file, const std::string& newname);
    // Each folder is entered once per walk (by device and inode, however it is reached; the real
    // folders of the tree before any link, so each keeps its own name), the archive being
    // written is never read into itself, and the walk stops when the application is asked to end.
    // A link to a file inside the bound is archived as that file, under the link's name.
    int addFolderToZip(const std::string& folder, const std::string& pathPrefix);
    // False also when the work was cut short because the application is ending.
    bool CloseZipFile2();
    // The entry names of the files that could not be added since the archive was created or
    // opened, or of the entries an extraction skipped (a name leading out of the destination, a
    // folder on the way that is a link or leads out).
    const std::vector<std::string>& leftOut() const { return _leftOut; }
    // The entry names of files, folders and links that were not read because they lead outside
    // the bound.
    const std::vector<std::string>& ledOut() const { return _ledOut; }

    // Tests: called before opening a file to add (offset -1) and before each read at an offset;
    // a non-zero answer is the error that open or read fails with.
    using ReadFault = std::function<int(const std::string& file, int64_t offset)>;
    static void setReadFaultForTesting(ReadFault fault);

    bool UnzipOpenFile(const std::string& path);
    bool UnzipOpenFile(const std::string& path, const std::string& password);
    bool UnzipFileTo(const std::string& destination, bool overWrite);
    bool UnzipCloseFile();

    // An entry (of a ZIP or a TAR) is written to a hidden temporary beside its target until it is
    // complete, and an archive that is made or added to is written as a copy under
    // kUnfinishedArchivePrefix + six characters before it takes its name; a process ended
    // part-way (quit, killed) leaves them behind. Removes such leftovers anywhere under the
    // folder, never following links; the number removed. Only while nothing archives or
    // extracts there.
    static int removeUnfinishedEntries(const std::string& folder);
    static constexpr const char* kUnfinishedArchivePrefix = ".tw-zip-";

    // Bit 0 of the first local header's flag word: the first entry is encrypted.
    static bool UnzipIsEncrypted(const std::string& path);

    void startInBackground();
    void doneInBackground();

    std::atomic<int64_t> bgTask{kInvalidBackgroundTask};

private:
    int addFolderTree(const std::string& folder, const std::string& pathPrefix);
    void beginWriting(const std::string& path);
    enum class EntryResult { extracted, skipped, failed };
    EntryResult extractCurrentEntry(const platform::DocumentsDoor& door, const std::string& destination, bool overWrite);

    bool insideBoundary(const std::string& path) const;
    // Through the bound's door when one is set, else as the path is.
    platform::UniqueFd openToRead(const std::string& path, int flags, std::error_code& ec) const;
    void leavesOutLeadingOut(const std::string& path, const std::string& entryName);
    bool stopping();

    std::string _boundary;
    std::unique_ptr<platform::DocumentsDoor> _door;  // of the bound, when one is set
    bool _stopped = false;          // the application is ending: the work was cut short
    void* _zipFile = nullptr;  // zipFile
    std::string _zipPath;
    std::optional<std::pair<uint64_t, uint64_t>> _zipId;  // device and inode of the archive written
    std::set<std::pair<uint64_t, uint64_t>> _visited;     // folders entered by the current walk
    std::vector<std::pair<std::string, std::string>> _linkedFolders;  // links met by it: path, entry name
    uint64_t _entries = 0;          // in the central directory being written
    std::set<uint64_t> _dropped;    // positions to take out on closing
    std::vector<std::string> _leftOut;
    std::vector<std::string> _ledOut;
    void* _unzFile = nullptr;  // unzFile
    std::optional<std::string> _password;
};

}  // namespace tw
