#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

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
    bool addFileToZip(const std::string& file, const std::string& newname);
    int addFolderToZip(const std::string& folder, const std::string& pathPrefix);
    bool CloseZipFile2();

    bool UnzipOpenFile(const std::string& path);
    bool UnzipOpenFile(const std::string& path, const std::string& password);
    bool UnzipFileTo(const std::string& destination, bool overWrite);
    bool UnzipCloseFile();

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
    void* _unzFile = nullptr;  // unzFile
    std::optional<std::string> _password;
};

}  // namespace tw
