#include "remote/BatchJobRules.h"

#include <cstdlib>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "platform/CloudContainer.h"
#include "platform/DocumentsDoor.h"
#include "platform/Log.h"
#include "platform/PathInside.h"
#include "platform/Sandbox.h"
#include "platform/web/WebAddress.h"
#include "protocols/SavedFilesLayout.h"

namespace tw {

namespace fs = std::filesystem;
using A = TransferAction;

// The mapping is its own inverse: applied twice it gives the first action back, so a new pair has
// to be entered in both directions.
TransferAction twinAction(TransferAction action) {
    switch (action) {
        case A::Upload: return A::UploadUnlessSameSize;
        case A::UploadUnlessSameSize: return A::Upload;
        case A::SFTPUpload: return A::SFTPUploadUnlessSameSize;
        case A::SFTPUploadUnlessSameSize: return A::SFTPUpload;
        default: return action;
    }
}

// SFTP actions and WebDownload fall through to the default unchanged, so mapping a job that is
// already an SFTP one does no harm.
TransferAction sftpAction(TransferAction action) {
    switch (action) {
        case A::MakeFolder: return A::SFTPMakeFolder;
        case A::FolderDownload: return A::SFTPFolderDownload;
        case A::UploadUnlessSameSize: return A::SFTPUploadUnlessSameSize;
        case A::Upload: return A::SFTPUpload;
        case A::Download: return A::SFTPDownload;
        default: return action;
    }
}

// Works one way, unlike twinAction: an upload that is already the always-sent kind stays as it is.
TransferAction alwaysSentUpload(TransferAction action) {
    if (action == A::UploadUnlessSameSize) return A::Upload;
    if (action == A::SFTPUploadUnlessSameSize) return A::SFTPUpload;
    return action;
}

bool isDownloadAction(TransferAction action) {
    return action == A::Download || action == A::SFTPDownload || action == A::WebDownload;
}

bool isUploadAction(TransferAction action) {
    return action == A::Upload || action == A::UploadUnlessSameSize || action == A::SFTPUpload ||
           action == A::SFTPUploadUnlessSameSize;
}

// Either sign is enough: an action code above 29, or a plain action such as Upload (3) whose
// protocol is "sftp". This depends on the numbering, so a non-SFTP action given a code of 30 or
// more would be taken for SFTP.
bool isSFTPJob(TransferAction action, const std::string& protocol) {
    return actionCode(action) > 29 || protocol == "sftp";
}

bool isKnownAction(TransferAction action) {
    // Without a default, a compiler that checks switches can warn when a new action is not listed.
    // A number cast to the enum that matches no case leaves the switch and gives false.
    switch (action) {
        case A::FolderDownload:
        case A::Download:
        case A::Upload:
        case A::MakeFolder:
        case A::UploadUnlessSameSize:
        case A::WebDownload:
        case A::SFTPDownload:
        case A::SFTPUpload:
        case A::SFTPUploadUnlessSameSize:
        case A::SFTPFolderDownload:
        case A::SFTPMakeFolder: return true;
    }
    return false;
}

namespace {

// A whole decimal port 1-65535, else none.
std::optional<int> portNumber(std::string_view text) {
    // Five digits at most keep the sum at 99999 or less, so the int cannot overflow before the
    // range check below.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Changes job as it goes: on false the user and password may already be replaced, so the caller
// must drop the job, as normaliseJobAddress does.
bool ftpAddressToJob(BatchJobAddress& job) {
    std::string rest = job.server.substr(6);
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::vector<std::string> parts;
    if (slash != std::string::npos) {
        std::string path = rest.substr(slash + 1);
        // The query and fragment are cut before decoding, so a "%3F" in a file name survives as a
        // question mark.
        if (const auto q = path.find_first_of("?#"); q != std::string::npos) path.erase(q);
        std::size_t from = 0;
        // from may equal the size, after a trailing slash or for an empty path; substr then gives
        // an empty piece, which is skipped. "a//b/" yields just "a" and "b".
        while (from <= path.size()) {
            auto next = path.find('/', from);
            std::string piece = path.substr(from, next == std::string::npos ? std::string::npos : next - from);
            if (!piece.empty()) {
                // Decoding comes after the split, so an encoded slash cannot add a folder level:
                // "a%2Fb" decodes to "a/b" and the whole address is refused.
                std::string decoded = platform::percentDecoded(piece);
                // A name that decodes to a separator or NUL is no name.
                if (decoded.find('/') != std::string::npos || decoded.find('\0') != std::string::npos ||
                    decoded == "." || decoded == "..")
                    return false;
                parts.push_back(std::move(decoded));
            }
            if (next == std::string::npos) break;
            from = next + 1;
        }
    }
    // The last "@" ends the login and the first ":" inside it ends the user: "u:p:w@h" gives user
    // "u", password "p:w" and host "h". Without an "@" the job keeps the login it came with.
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        const std::string info = authority.substr(0, at);
        authority.erase(0, at + 1);
        const auto colon = info.find(':');
        job.user = platform::percentDecoded(info.substr(0, colon));
        if (colon != std::string::npos) job.password = platform::percentDecoded(info.substr(colon + 1));
    }
    std::optional<int> port;
    std::string host = authority;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':' || !(port = portNumber(authority.substr(close + 2)))) return false;
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        if (!(port = portNumber(authority.substr(colon + 1)))) return false;
    }
    if (host.empty() || parts.empty()) return false;
    job.server = host;
    job.filename = parts.back();
    std::string folder;
    // The last part is the file and the rest the folder: "a", "b", "c.txt" give path "a/b", and
    // "c.txt" alone gives ".".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += (folder.empty() ? "" : "/") + parts[i];
    job.path = folder.empty() ? "." : folder;
    if (myEndsWith(job.localpath, job.filename) && job.localpath.size() >= job.filename.size()) {
        const auto cut = job.localpath.rfind('/');
        job.localpath = cut == std::string::npos ? "" : job.localpath.substr(0, cut);
    }
    job.action = A::Download;
    // A port in the address wins. Without one, 80 or 0 becomes 21, while another port the job
    // already carried is kept.
    if (port) job.port = *port;
    else if (job.port == 80 || job.port == 0) job.port = 21;
    return true;
}

}  // namespace

std::optional<BatchJobAddress> normaliseJobAddress(BatchJobAddress job) {
    // Success changes the action to Download, so the job then enters the non-web block below. A
    // web job with another kind of address skips that block and keeps its server and port as
    // given.
    if (job.action == A::WebDownload && myStartsWith(job.server, "ftp://") && !ftpAddressToJob(job))
        return std::nullopt;
    if (job.action != A::WebDownload) {
        if (const auto colon = job.server.find(':'); colon != std::string::npos) {
            job.port = std::atoi(job.server.c_str() + colon + 1);
            job.server.erase(colon);
        }
        // Must follow the split above, since it compares with the port just read: server "h:2121"
        // with path "pub:2121" ends as server "h", port 2121, path "pub".
        const std::string suffix = ":" + std::to_string(job.port);
        if (job.path.size() >= suffix.size() && job.path.compare(job.path.size() - suffix.size(), suffix.size(), suffix) == 0)
            job.path.erase(job.path.size() - suffix.size());
    }
    return job;
}

// Compares text without looking at the disk. With Documents at "/D", "/D/a.txt" becomes "/a.txt"
// and "/D" itself becomes "/"; a path that does not start there comes back unchanged.
std::string stripDocumentsPrefix(const std::string& localpath, const fs::path& documents) {
    const std::string prefix = documents.lexically_normal().string();
    if (prefix.empty() || !myStartsWith(localpath, prefix)) return localpath;
    std::string rest = localpath.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/') return localpath;  // "Documents2" is not inside
    return rest.empty() ? "/" : rest;
}

namespace {

std::optional<fs::path> insideRoots(const std::string& localpath, const BatchLocalRoots& roots, bool allowTemp) {
    // System calls stop reading a name at its first NUL, so a path holding one could pass the
    // checks as one file and be opened as another.
    if (localpath.empty() || localpath.find('\0') != std::string::npos) return std::nullopt;
    const fs::path given(localpath);
    if (allowTemp && given.is_absolute() && platform::pathIsInside(roots.tmp, given)) return given.lexically_normal();
    if (allowTemp && given.is_absolute() && !roots.cloud.empty() && platform::pathIsInside(roots.cloud, given))
        return given.lexically_normal();
    // An absolute path that matched neither root above is not refused yet: it is resolved here too
    // and has to pass the Documents checks. The first check compares text alone, so the door is
    // asked as well whether the path leads out.
    const fs::path below = localFolderPath(roots.documents, localpath).lexically_normal();
    if (!platform::pathIsInsideLexically(roots.documents.lexically_normal(), below, platform::FolderItself::Inside) ||
        platform::DocumentsDoor(roots.documents).leadsOut(below))
        return std::nullopt;
    return below;
}

}  // namespace

// A globalTempPath that is set takes the place of the sandbox's temporary folder. Without a
// container the cloud root stays empty, and insideRoots then skips it.
BatchLocalRoots currentLocalRoots() {
    auto container = platform::CloudContainer::containerURL();
    return {platform::Sandbox::documents(), globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath),
            container ? *container / "Documents" : fs::path()};
}

std::optional<fs::path> uploadSourceFile(const std::string& localpath, const BatchLocalRoots& roots) {
    return insideRoots(localpath, roots, true);
}

// Passing false switches off the temporary and cloud roots, so the file has to lie below
// Documents. The Inbox rule may change the folder but keeps the file name.
std::optional<fs::path> webDownloadFile(const std::string& localpath, const BatchLocalRoots& roots) {
    auto file = insideRoots(localpath, roots, false);
    // Only the import writes into its Inbox, whatever folder a job stored.
    if (file) file = HeldLocalFiles::outsideImportInbox(file->parent_path()) / file->filename();
    return file;
}

// With Documents at "/D", "/D/Files/a" gives "/Files/a", and "/D/Other" gives "".
std::string sftpDownloadFolderArgument(const fs::path& folder, const BatchLocalRoots& roots) {
    const fs::path files = roots.documents / "Files";
    const fs::path normal = folder.lexically_normal();
    if (platform::pathIsInsideLexically(files, normal, platform::FolderItself::Inside))  // its text is the answer
        return "/" + normal.lexically_relative(roots.documents.lexically_normal()).string();
    return "";
}

void removeFileInside(const fs::path& root, const std::string& file) {
    if (file.empty()) return;
    // Two error codes, because a successful second call would clear the error of the first.
    std::error_code rootError, ec;
    // Both sides are resolved through links before they are compared, so a link below root that
    // points elsewhere does not count as inside.
    const fs::path inside = fs::weakly_canonical(root, rootError);
    const fs::path path = fs::weakly_canonical(file, ec);
    if (!ec && !rootError && platform::pathIsInside(inside, path) && fs::is_regular_file(path, ec)) fs::remove(path, ec);
}

std::optional<fs::path> queueDownloadPartFile(int key, const std::string& filename, const fs::path& tmp) {
    const std::string name = myBetterFileName(filename);
    if (name.empty()) return std::nullopt;
    return tmp / queueDownloadTempName(key, name);
}

std::optional<fs::path> jobPartialFile(const std::string& stored, const std::optional<std::string>& targetName,
                                       const fs::path& documents) {
    if (stored.empty() || stored.find('\0') != std::string::npos) return std::nullopt;
    const std::string relative = stripDocumentsPrefix(stored, documents);
    const fs::path root = documents.lexically_normal();
    // relative_path drops the leading slash; otherwise appending an absolute path would replace
    // root altogether. "/a/b" is thus read as a/b below Documents, and any ".." is folded away
    // before the inside check and the name check.
    const fs::path path = (root / fs::path(relative).relative_path()).lexically_normal();
    if (!platform::pathIsInsideLexically(root, path)) return std::nullopt;
    const std::string name = path.filename().string();
    if (targetName ? name != partialFileName(*targetName) : !isPartialFileName(name)) return std::nullopt;
    return path;
}

void removeJobPartialFile(const std::string& stored, const std::optional<std::string>& targetName,
                          const fs::path& documents) {
    if (stored.empty()) return;
    const auto file = jobPartialFile(stored, targetName, documents);
    if (!file) {
        platform::logLine("Not this job's partial file, left alone: " + stored);
        return;
    }
    const platform::DocumentsDoor door(documents);
    struct stat info {};
    const std::error_code ec = door.lstat(*file, info);
    // Has to come before the general error test, so that a file already removed passes without a
    // log line.
    if (ec == std::errc::no_such_file_or_directory) return;  // gone already
    if (ec || !S_ISREG(info.st_mode)) {
        platform::logLine("Not this job's partial file, left alone: " + stored);
        return;
    }
    // A failed removal is logged and not returned, so the caller cannot tell that the file is
    // still there.
    if (const std::error_code removed = door.remove(*file)) platform::logLine("Partial file not removed: " + removed.message());
}

// The compound endings are matched whole: "a.tar.gz" is tar, while a plain "a.gz" matches nothing
// and gives none.
ArchiveKind archiveKindOf(const std::string& filename) {
    if (myEndsWith(filename, ".zip")) return ArchiveKind::zip;
    for (const char* ext : {".tar", ".tgz", ".tbz", ".tb2", ".taz", ".tar.gz", ".tar.bz2", ".tar.z"})
        if (myEndsWith(filename, ext)) return ArchiveKind::tar;
    return ArchiveKind::none;
}

}  // namespace tw
