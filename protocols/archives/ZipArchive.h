#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// Packs and unpacks ZIP archives. Entries with the traditional PKWARE encryption can be read
// with a password; nothing is ever written encrypted.
class ZipArchive {
public:
    static constexpr int64_t kInvalidBackgroundTask = 0;

    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool CreateZipFile2(const std::string& path);
    bool OpenZipFile2(const std::string& path);
    // A file that cannot be opened adds nothing; one whose reading fails part-way is taken out of
    // the archive again when it is closed (never stored cut short). Either is false and is named
    // in leftOut().
    bool addFileToZip(const std::string& file, const std::string& newname);
    int addFolderToZip(const std::string& folder, const std::string& pathPrefix);
    bool CloseZipFile2();
    // The entry names of the files that could not be added since the archive was created or opened.
    const std::vector<std::string>& leftOut() const { return _leftOut; }

    // Tests: called before opening a file to add (offset -1) and before each read at an offset;
    // a non-zero answer is the error that open or read fails with.
    using ReadFault = std::function<int(const std::string& file, int64_t offset)>;
    static void setReadFaultForTesting(ReadFault fault);

    bool UnzipOpenFile(const std::string& path);
    bool UnzipOpenFile(const std::string& path, const std::string& password);
    bool UnzipFileTo(const std::string& destination, bool overWrite);
    bool UnzipCloseFile();

    // An entry is written to a hidden temporary beside its target until it is complete; a process
    // ended part-way (quit, killed) leaves it behind. Removes such leftovers anywhere under the
    // folder, never following links; the number removed. Only while nothing extracts there.
    static int removeUnfinishedEntries(const std::string& folder);

    // Bit 0 of the first local header's flag word: the first entry is encrypted.
    static bool UnzipIsEncrypted(const std::string& path);

    void startInBackground();
    void doneInBackground();

    std::atomic<int64_t> bgTask{kInvalidBackgroundTask};

private:
    struct FolderVisit;
    int addFolderTree(const std::string& folder, const std::string& pathPrefix, FolderVisit& visit);
    enum class EntryResult { extracted, skipped, failed };
    EntryResult extractCurrentEntry(const std::string& destination, bool overWrite);

    void* _zipFile = nullptr;  // zipFile
    std::string _zipPath;
    uint64_t _entries = 0;          // in the central directory being written
    std::set<uint64_t> _dropped;    // positions to take out on closing
    std::vector<std::string> _leftOut;
    void* _unzFile = nullptr;  // unzFile
    std::optional<std::string> _password;
};

}  // namespace tw
