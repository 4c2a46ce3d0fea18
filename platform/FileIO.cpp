#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/DocumentsDoor.h"
#include "platform/graphics/PictureFaults.h"

namespace tw::platform {

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Read on whichever thread reads a file (the Cloud edit queue's too).
std::mutex gReadFaultMutex;
std::function<int(const std::filesystem::path&)> gReadFault;

int injectedReadError(const std::filesystem::path& path) {
    std::function<int(const std::filesystem::path&)> fault;
    {
        std::lock_guard lock(gReadFaultMutex);
        fault = gReadFault;
    }
    return fault ? fault(path) : 0;
}

}  // namespace

void failWholeFileReadsForTesting(std::function<int(const std::filesystem::path&)> fault) {
    std::lock_guard lock(gReadFaultMutex);
    gReadFault = std::move(fault);
}

WholeFile readWholeFileWithReason(const std::filesystem::path& path) {
    const WholeFile unreadable{std::nullopt, ReadFailure::kUnreadable};
    std::error_code ec;
    UniqueFd fd;
    if (const int injected = injectedReadError(path)) ec = std::error_code(injected, std::generic_category());
    else fd = openPlainFileForReading(path, ec);
    // Nothing at the name is told apart from a file that is there and cannot be read.
    if (!fd && ec == std::errc::no_such_file_or_directory) return {std::nullopt, ReadFailure::kMissing};
    if (!fd) return unreadable;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_size < 0) return unreadable;
    // One buffer of the file's size, made before reading: a growing stream would hide a failed
    // growth and hand back the part read so far.
    std::string bytes;
    try {
        throwIfPictureAllocationFails(PictureStep::WholeFile);
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return {std::nullopt, ReadFailure::kOutOfMemory};
    } catch (const std::length_error&) {
        return {std::nullopt, ReadFailure::kOutOfMemory};
    }
    runPictureStepHookForTesting(PictureStep::WholeFile);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return unreadable;  // an error, or cut shorter than it was when opened
        got += static_cast<std::size_t>(n);
    }
    return {std::move(bytes), ReadFailure::kNone};
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    return readWholeFileWithReason(path).bytes;
}

std::string fileBytes(const std::filesystem::path& path) { return readWholeFile(path).value_or(""); }

std::string filePathOf(const std::string& url) {
    static const std::string kScheme = "file://";
    return url.rfind(kScheme, 0) == 0 ? url.substr(kScheme.size()) : "";
}

}  // namespace tw::platform
