#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace tw {

// The transfer log of one connection: the text in memory, and for the browser's connection
// the same lines in a file of the temporary folder. Written on the connection's thread, read
// from any thread.
class FTPTransferLog {
public:
    ~FTPTransferLog();

    // Deletes and re-creates the file; with writeFile false it is left empty.
    void openFile(const std::filesystem::path& path, bool writeFile);
    void closeFile();
    void add(const std::string& text);
    void addToFile(const std::string& text);
    void clear();
    std::string text() const;

private:
    mutable std::mutex mutex_;  // guards text_ and file_
    std::string text_;
    std::FILE* file_ = nullptr;
};

}  // namespace tw
