#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// The one way downloaded bytes reach a local file (FTP, SFTP and web downloads): every write and
// the close are checked, and a failure keeps the system's reason for the person to read. What
// was written stays in the file, so a later attempt can resume from it.
class DownloadFileWriter {
public:
    enum class Mode {
        Truncate,   // a new file, or an existing one emptied
        Append,     // writes go after what is there
        Existing,   // an existing file, written in place (writeAt)
        CreateNew,  // a file that must not exist yet and is not a link
    };

    DownloadFileWriter() = default;
    ~DownloadFileWriter();  // closes without a report: call close() to learn whether it worked
    DownloadFileWriter(const DownloadFileWriter&) = delete;
    DownloadFileWriter& operator=(const DownloadFileWriter&) = delete;

    bool open(const std::string& path, Mode mode);
    // All of bytes at the file's current position, or a failure.
    bool write(std::string_view bytes);
    // All of bytes at offset.
    bool writeAt(int64_t offset, std::string_view bytes);
    bool seek(int64_t offset);
    // Forces what was written to the disk.
    bool sync();
    // Closes; a failed close is a failed download (some file systems report a full disk only here).
    bool close();
    bool isOpen() const { return fd_ >= 0; }
    // The last failure as the system words it, e.g. "No space left on device"; empty after success.
    const std::string& error() const { return error_; }
    // "The download could not be written: " and the reason.
    std::string failureText() const;

    // Tests: every file opened from now on is this device instead ("/dev/full" is a full disk);
    // empty restores the real paths.
    static void redirectForTests(const std::string& device);

private:
    bool fail(int code);

    int fd_ = -1;
    std::string error_;
};

}  // namespace tw
