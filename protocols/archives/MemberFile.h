#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/DocumentsDoor.h"

namespace tw {

// The data of one unpacked archive member, written through the door under a hidden name beside
// its target and given the target's name only when whole: a member cut short (a broken archive,
// a stop, a kill) never stands under its own name. What a kill leaves is recognised by the
// prefix (ZipArchive::removeUnfinishedEntries). An existing link at the target is replaced,
// never followed; a file an open editor or a queued upload holds is not: the member takes the
// first free name beside it. The door must outlive it.
class MemberFile {
public:
    MemberFile(const platform::DocumentsDoor& door, std::filesystem::path target, const char* prefix);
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
    const platform::DocumentsDoor& door_;
    std::filesystem::path target_;
    std::string prefix_;
    std::filesystem::path hidden_;
    platform::UniqueFd fd_;
    bool made_ = false;
    bool committed_ = false;
};

// Makes the folders of `relative` below `folder` through the door, as real folders only: ELOOP
// when one on the way is a link, ENOTDIR when a file has its name, EXDEV when it leads out.
std::error_code makeMemberFolders(const platform::DocumentsDoor& door, const std::filesystem::path& folder,
                                  const std::filesystem::path& relative);

}  // namespace tw
