#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace tw {

// The data of one unpacked archive member, written under a hidden name beside its target and
// given the target's name only when whole: a member cut short (a broken archive, a stop, a
// kill) never stands under its own name. What a kill leaves is recognised by the prefix
// (ZipArchive::removeUnfinishedEntries). An existing link at the target is replaced, never
// followed.
class MemberFile {
public:
    MemberFile(std::filesystem::path target, const char* prefix);
    ~MemberFile();  // takes the hidden file away unless it was committed
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;

    bool open(mode_t mode);
    bool append(const void* data, std::size_t size);
    bool writeAt(const void* data, std::size_t size, int64_t offset);
    bool setSize(int64_t size);
    // Sets the modification time (a failure is only logged), closes, and renames over the target.
    bool commit(time_t modified);

private:
    std::filesystem::path target_;
    std::string hidden_;
    int fd_ = -1;
    bool made_ = false;
    bool committed_ = false;
};

// True when no existing component of `relative` below `folder` is a symbolic link (the last
// one judged only when `includeLast`).
bool noLinkOnTheWay(const std::filesystem::path& folder, const std::filesystem::path& relative, bool includeLast);

}  // namespace tw
