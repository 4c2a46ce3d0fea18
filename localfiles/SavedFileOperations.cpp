/*
 * Carries out the operations on entries of the saved folders (rename, copy, move, create, delete,
 * archive, unpack, plan an upload) and builds the names and texts that go with them. No state is
 * kept between calls. The single-entry operations check names first, then reach the disk through a
 * DocumentsDoor, whose error codes errorOf turns into a SavedFileError. Adding to an archive and
 * compressing a folder both pass a filling callback to writeArchiveCopy, which owns the temporary
 * file and the final rename. Items refused because they lead out are gathered in `ledOut` lists
 * rather than stopping the rest of the work.
 */
#include "localfiles/SavedFileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <utility>

#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "localfiles/SavedFilesListing.h"
#include "platform/DocumentsDoor.h"
#include "platform/FileIO.h"
#include "platform/FileMoves.h"
#include "platform/Localize.h"
#include "platform/PathInside.h"
#include "protocols/archives/TARWrapper.h"
#include "protocols/archives/ZipArchive.h"
#include "remote/BrowserRules.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// Asks about the entry itself, not what it points to, so a dangling link still counts as taking
// its name. Any failure of lstat, not just a missing entry, reads as absent.
bool lexists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Leading out is tested before the errno values so that it keeps its own answer. ENOTEMPTY counts
// as a taken name because renaming a folder onto a non-empty one can report it instead of EEXIST.
SavedFileError errorOf(const std::error_code& ec) {
    if (!ec) return SavedFileError::None;
    if (platform::leadsOutError(ec)) return SavedFileError::LeadsOut;
    if (ec.value() == EEXIST || ec.value() == ENOTEMPTY) return SavedFileError::NameTaken;
    if (ec.value() == ENOENT) return SavedFileError::Missing;
    return SavedFileError::Failed;
}

// The item's type through links: folders and links to folders count as folders.
bool isFolderLike(const fs::path& path) {
    // A failed stat gives false, so a dangling link or a missing path is handled as a file by the
    // callers.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

platform::DocumentsDoor doorFor(const fs::path& path) { return platform::DocumentsDoor::containing(path); }
// Work bounded by `within` goes through a door of that folder.
platform::DocumentsDoor doorFor(const fs::path& path, const fs::path& within) {
    // An empty `within` means the caller set no bound, and the door is then picked from the path
    // itself.
    return within.empty() ? doorFor(path) : platform::DocumentsDoor(within);
}

}  // namespace

std::string leadsOutTitle() { return L("Link Leads Outside"); }

std::string leadsOutMessage(const std::string& name) {
    return formatText(L("\"%@\" goes through a link that leads outside the application's files. Nothing is read, "
                        "written or deleted through it."),
                      {name});
}

// A single name gets the one-item wording; otherwise each name stands on its own line below the
// heading.
std::string leadsOutMessage(const std::vector<std::string>& names) {
    if (names.size() == 1) return leadsOutMessage(names.front());
    std::string message = L("These go through links that lead outside the application's files. Nothing is read, "
                            "written or deleted through them:");
    for (const auto& name : names) message += "\n" + name;
    return message;
}

bool leadsOutOfDocuments(const fs::path& path) { return doorFor(path).leadsOut(path); }

bool isEntryName(const std::string& name) { return acceptableEntryName(name); }

// Accepts a relative path of one or more parts, so "a", "a/b" and "a/b/" pass while "/a", "a//b"
// and "a/../b" do not. A NUL is refused because C path calls would stop reading there and act on a
// shorter name.
bool isFolderPathName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const auto slash = name.find('/', start);
        // For "a//b" the second round starts at index 2, finds the slash at 2 and gets an empty
        // part, which is refused.
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A trailing "/" is allowed ("a/b/"), an empty part in the middle is not.
        if (part.empty()) return slash == std::string::npos && start > 0;
        if (part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
        // A trailing slash ends here: in "a/b/" the last slash is at 3, so `start` becomes 4, the
        // length of the name.
        if (start == name.size()) return true;
    }
}

bool entryExistsOnDisk(const fs::path& folder, const std::string& name) { return lexists(folder / name); }

// Names are judged before the disk is touched, so a bad, unchanged or kept name is answered even
// when the source does not exist.
SavedFileError renameSavedEntry(const fs::path& folder, const std::string& from, const std::string& to) {
    if (!isEntryName(to) || !isEntryName(from)) return SavedFileError::BadName;
    if (from == to) return SavedFileError::Unchanged;
    if (HeldLocalFiles::isKeptInDocuments(folder / to)) return SavedFileError::KeptName;
    const auto door = doorFor(folder);
    struct stat st {};
    // Looks at the entry without following it, so a link is renamed as a link, and a missing
    // source is reported before the rename is tried.
    if (auto ec = door.lstat(folder / from, st)) return errorOf(ec);
    return errorOf(door.rename(folder / from, folder / to));
}

SavedFileError copySavedFile(const fs::path& folder, const std::string& from, const std::string& to,
                             const fs::path& within) {
    if (!isEntryName(to) || !isEntryName(from)) return SavedFileError::BadName;
    if (from == to) return SavedFileError::Unchanged;
    if (HeldLocalFiles::isKeptInDocuments(folder / to)) return SavedFileError::KeptName;
    const auto door = doorFor(folder, within);
    // The destination is asked about before the copy starts, so leading out gets its own answer. A
    // destination merely outside `within` is reported as a plain failure on the next check.
    if (door.leadsOut(folder / to)) return SavedFileError::LeadsOut;
    if (!within.empty() && !platform::pathIsInside(within, folder / to)) return SavedFileError::Failed;
    return errorOf(door.copyFile(folder / from, folder / to));
}

SavedFileError moveSavedEntry(const fs::path& folder, const std::string& name, const fs::path& target,
                              const fs::path& within) {
    if (!isEntryName(name)) return SavedFileError::BadName;
    std::error_code ec;
    // Compares the real folders, not their spellings, so a target reached through a link to the
    // same folder is also Unchanged. If either cannot be examined the call gives false and the
    // later steps report the trouble; `ec` itself is not read.
    if (fs::equivalent(folder, target, ec)) return SavedFileError::Unchanged;
    if (HeldLocalFiles::isKeptInDocuments(target / name)) return SavedFileError::KeptName;
    const auto door = doorFor(folder, within);
    struct stat st {};
    // As in a rename, the entry itself is examined, so a link can be moved without its target
    // being reached.
    if (auto lec = door.lstat(folder / name, st)) return errorOf(lec);
    // A folder row that is a link leading out is no place to move to.
    if (door.leadsOut(target)) return SavedFileError::LeadsOut;
    if (!within.empty() && !platform::pathIsInside(within, target / name)) return SavedFileError::Failed;
    return errorOf(door.rename(folder / name, target / name));
}

SavedFileError createSavedFile(const fs::path& folder, const std::string& name) {
    if (!isEntryName(name)) return SavedFileError::BadName;
    const fs::path path = folder / name;
    if (HeldLocalFiles::isKeptInDocuments(path)) return SavedFileError::KeptName;
    // Made exclusively: an existing file (hidden by a filter or not) is never emptied.
    std::error_code ec;
    // If the name is taken, the error comes back in `ec` and errorOf makes it NameTaken.
    platform::UniqueFd fd = doorFor(folder).create(path, false, 0644, ec);
    if (!fd) return errorOf(ec);
    // release() gives up ownership so that close() can be called by hand and its result seen; the
    // destructor would not report a failure to the caller.
    if (!myEndsWith(name, ".zip")) return ::close(fd.release()) == 0 ? SavedFileError::None : SavedFileError::Failed;
    // An empty archive is its end record alone, written through the descriptor just made.
    const std::string endRecord = std::string("PK\x05\x06", 4) + std::string(kEmptyZipSize - 4, '\0');
    // The signature takes four bytes and zeros fill the rest up to kEmptyZipSize, which in a ZIP
    // end record means no entries. If the write fails, && skips the close and the descriptor stays
    // owned by `fd`. addToArchive treats a file of this size as having nothing to keep.
    const bool ok = platform::writeAll(fd.get(), endRecord) && ::close(fd.release()) == 0;
    return ok ? SavedFileError::None : SavedFileError::Failed;
}

// Makes a folder that may be nested: "a/b" also creates "a" when it is not there yet.
SavedFileError createSavedFolder(const fs::path& folder, const std::string& pathName) {
    if (!isFolderPathName(pathName)) return SavedFileError::BadName;
    const fs::path path = folder / pathName;
    if (!platform::pathIsInside(folder, path)) return SavedFileError::BadName;
    // Only the first part is compared with the kept names: for "a/b/c" that is "a" directly in
    // `folder`.
    if (HeldLocalFiles::isKeptInDocuments(folder / *fs::path(pathName).begin())) return SavedFileError::KeptName;
    const auto door = doorFor(folder);
    struct stat st {};
    // An empty error code means the entry was found, hence the negation. A link of that name
    // counts as taken too, even a dangling one.
    if (!door.lstat(path, st)) return SavedFileError::NameTaken;
    if (door.leadsOut(path)) return SavedFileError::LeadsOut;
    // One component at a time, each made or found beneath Documents.
    fs::path made = folder;
    for (const auto& part : fs::path(pathName)) {
        // A trailing slash makes the path iterator yield an empty last part, as "a/b/" gives "a",
        // "b" and "".
        if (part.empty()) continue;
        made /= part;
        const auto ec = door.makeFolder(made);
        // A parent that is already there is no failure: with "a" present, "a/b" goes on to make
        // "b". Other errors end the loop, and the parts made so far remain.
        if (ec && ec != std::errc::file_exists) return errorOf(ec);
    }
    if (pathName == "PrivateKeys") protectFile(path);
    return SavedFileError::None;
}

SavedFileError removeSavedEntryChecked(const fs::path& folder, const std::string& name) {
    if (!isEntryName(name)) return SavedFileError::BadName;
    return errorOf(doorFor(folder).removeAll(folder / name));
}

// An entry that was already missing counts as removed, since the caller wants it gone. The last
// check looks at the disk again, so true means nothing of that name was found afterwards.
bool removeSavedEntry(const fs::path& folder, const std::string& name) {
    const SavedFileError error = removeSavedEntryChecked(folder, name);
    return (error == SavedFileError::None || error == SavedFileError::Missing) && !lexists(folder / name);
}

// With "Archive.zip" and "Archive 2.zip" present it gives "Archive 3.zip". The name is only
// proposed, not reserved, so it can be taken before the archive is made.
std::string multiArchiveProposal(const fs::path& folder) {
    if (!lexists(folder / "Archive.zip")) return "Archive.zip";
    for (int i = 2;; ++i) {
        std::string name = "Archive " + std::to_string(i) + ".zip";
        if (!lexists(folder / name)) return name;
    }
}

namespace {

// An archive is made or added to as a new copy beside it, which takes its name only when it is
// whole: an archive cut short (a full disk, a quit) never replaces the person's archive, and
// what an interrupted run leaves is recognised at launch by its prefix. `appendTo` is the
// existing archive to start the copy from, or empty for a new archive.
ArchiveResult writeArchiveCopy(const fs::path& target, const fs::path& appendTo, const fs::path& within,
                               const std::function<void(ZipArchive&)>& add) {
    ArchiveResult result;
    // The temporary file sits in the target's own folder so that the final rename stays within one
    // file system and swaps the name in a single step. mkstemp writes the real name over the X's,
    // so the string must be modifiable.
    std::string temp = (target.parent_path() / (std::string(ZipArchive::kUnfinishedArchivePrefix) + "XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return result;
    ::close(fd);
    bool started = false;
    if (!appendTo.empty()) {
        ::unlink(temp.c_str());  // the copy is made exclusively at the name mkstemp reserved
        // The copy returns an error code, so the negation means success. An archive that could not
        // be copied is not opened, and the original stays as it was.
        started = !platform::copyFileExclusive(appendTo, temp);
    } else {
        // mkstemp creates the file readable by its owner alone; this gives a new archive the same
        // mode createSavedFile uses.
        started = ::chmod(temp.c_str(), 0644) == 0;
    }
    ZipArchive zip;
    zip.setBoundary(within.string());
    if (started && (appendTo.empty() ? zip.CreateZipFile2(temp) : zip.OpenZipFile2(temp))) {
        add(zip);
        // Success is decided by the close, not by what `add` did; items that could not go in are
        // listed in `leftOut` and `ledOut`.
        result.ok = zip.CloseZipFile2();
        result.leftOut = zip.leftOut();
        result.ledOut = zip.ledOut();
    }
    // An archive an open editor or a queued upload still reads keeps its bytes: the new copy goes beside it.
    if (result.ok && ::rename(temp.c_str(), HeldLocalFiles::unheldPath(target).c_str()) != 0) result.ok = false;
    // Also reached when the rename failed, so no temporary copy is left behind by a run that got
    // this far.
    if (!result.ok) ::unlink(temp.c_str());
    return result;
}

ArchiveResult refusedAsLeadingOut(const std::string& name) {
    ArchiveResult result;
    result.ledOut.push_back(name);
    return result;
}

}  // namespace

ArchiveResult addToArchive(const fs::path& archive, const fs::path& folder, const std::vector<std::string>& names,
                           const fs::path& within) {
    const auto door = doorFor(folder, within);
    if (door.leadsOut(archive)) return refusedAsLeadingOut(archive.filename().string());
    std::vector<std::string> ledOut;
    // Names that lead out are found before the archive is opened. They are then skipped one by one
    // while the others are still added.
    for (const auto& name : names)
        if (door.leadsOut(folder / name)) ledOut.push_back(name);
    struct stat st {};
    const bool sized = !door.stat(archive, st);
    // A missing archive, or one no larger than an empty ZIP, has no entries worth copying, so a
    // new one is started in its place.
    const fs::path appendTo = sized && st.st_size > kEmptyZipSize ? archive : fs::path();
    ArchiveResult result = writeArchiveCopy(archive, appendTo, within, [&](ZipArchive& zip) {
        for (const auto& name : names) {
            if (std::find(ledOut.begin(), ledOut.end(), name) != ledOut.end()) continue;
            const fs::path item = folder / name;
            std::error_code same;
            if (fs::equivalent(item, archive, same)) continue;  // never into itself
            // Links are followed here, so a link to a folder goes in as a folder.
            if (isFolderLike(item)) zip.addFolderToZip(item.string(), name);
            else zip.addFileToZip(item.string(), name);
        }
    });
    // The names refused here go before those the ZIP writer refused itself, so the caller gets one
    // list.
    result.ledOut.insert(result.ledOut.begin(), ledOut.begin(), ledOut.end());
    return result;
}

ArchiveResult compressFolderToZip(const fs::path& folder, const std::string& name, const fs::path& within) {
    if (!isEntryName(name)) return {};
    const auto door = doorFor(folder, within);
    // Both the folder and the archive to be written are checked: for "Trip" these are "Trip" and
    // "Trip.zip". The empty `appendTo` below means an earlier "Trip.zip" is not added to.
    if (door.leadsOut(folder / name) || door.leadsOut(folder / (name + ".zip"))) return refusedAsLeadingOut(name);
    return writeArchiveCopy(folder / (name + ".zip"), {}, within,
                            [&](ZipArchive& zip) { zip.addFolderToZip((folder / name).string(), ""); });
}

void protectKeyFilesBelow(const fs::path& folder) {
    std::error_code ec;
    // The iterator does not descend into linked folders by default. An error in the walk ends it,
    // while the link test has its own `sec` so that a failure there does not.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_symlink(sec)) continue;  // protecting through a link would reach its target
        if (isProtectedKeyItem(it->path().parent_path().string(), it->path().filename().string())) protectFile(it->path());
    }
}

ArchiveResult extractSavedArchive(const fs::path& archive, bool tarFamily, const std::string& password,
                                  const fs::path& within) {
    // As a TAR's own folder is: beside a name the application keeps or a held file.
    const fs::path target = HeldLocalFiles::unheldFolderPath(archive.parent_path() / myFName(archive.filename().string()));
    // A folder of that name that is a link leading out is never created into nor written.
    if (!within.empty() && !platform::pathIsInside(within, target)) return {};
    // The archive is read from the descriptor the door gave: a link leading out is never unpacked.
    std::error_code ec;
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the check for a
    // regular file below then turns it away.
    const platform::UniqueFd source = doorFor(archive, within).open(archive, O_RDONLY | O_NONBLOCK, 0, ec);
    if (platform::leadsOutError(ec)) return refusedAsLeadingOut(archive.filename().string());
    struct stat st {};
    if (!source || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Descriptor 7 gives "/proc/self/fd/7", which names the file just checked even if the
    // archive's path is replaced meanwhile. `source` must therefore stay open until unpacking
    // ends.
    const std::string reading = "/proc/self/fd/" + std::to_string(source.get());
    fs::create_directories(target, ec);
    ArchiveResult result;
    if (tarFamily) {
        // unTAR is not told `target`, so the protection step at the end relies on it unpacking
        // into the folder worked out above.
        auto unpacked = TARWrapper::unTAR(archive.string(), within.string(), reading);
        result.ok = unpacked.ok;
        result.leftOut = std::move(unpacked.leftOut);
    } else {
        ZipArchive zip;
        zip.setBoundary(within.string());
        // && stops before unpacking when the archive does not open, for example with a wrong
        // password if that is detected then. The list and the close below run either way.
        result.ok = (password.empty() ? zip.UnzipOpenFile(reading) : zip.UnzipOpenFile(reading, password)) &&
                    zip.UnzipFileTo(target.string(), true);
        result.leftOut = zip.leftOut();
        zip.UnzipCloseFile();
    }
    // Runs even when unpacking failed, because some key files may already have been written.
    protectKeyFilesBelow(target);
    // The walk above covers what is inside the folder but not the folder itself, which is asked
    // about here with an empty item name.
    if (isProtectedKeyItem(target.string(), "")) protectFile(target);
    return result;
}

ArchiveResult buildTransitionArchive(const fs::path& root, const DirItemList& shown, const fs::path& archive,
                                     const fs::path& within) {
    ArchiveResult result;
    std::error_code ec;
    // An archive from an earlier run has to go first, since O_EXCL below refuses an existing name.
    // If it cannot be removed, the open fails and the result is returned as it stands.
    fs::remove(archive, ec);
    // Owner-only from its first byte: it carries the private keys.
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return result;
    ::close(fd);
    ZipArchive zip;
    zip.setBoundary(within.string());
    // The archive is opened again by name, so the owner-only mode holds only as long as the file
    // made above is reused and not replaced.
    if (!zip.CreateZipFile2(archive.string())) return result;
    for (const auto& item : shown) {
        // Null rows and rows with one of these flags are passed over; the others are looked up by
        // name under `root`.
        if (!item || item->isToiCloud || item->isToPhotoLibrary || item->isToiTunes) continue;
        const std::string name = item->name().value_or("");
        if (!isEntryName(name)) continue;
        if (isFolderLike(root / name)) zip.addFolderToZip((root / name).string(), name);
        else zip.addFileToZip((root / name).string(), name);
    }
    result.ok = zip.CloseZipFile2();
    result.leftOut = zip.leftOut();
    result.ledOut = zip.ledOut();
    return result;
}

// Adds a slash only where one is needed: "/up" and "a" give "/up/a", "/" and "a" give "/a", and an
// empty folder gives "a".
std::string remoteJoin(const std::string& folder, const std::string& name) {
    if (name.empty()) return folder;
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<SavedUploadJob> folderUploadJobs(const fs::path& shownFolder, const std::string& relative,
                                             const std::string& remoteBase, std::vector<std::string>* ledOut) {
    const auto door = doorFor(shownFolder);
    std::vector<SavedUploadJob> jobs;
    // Device and inode together identify a folder whatever path led to it, which is also what ends
    // the recursion when a link points back to a parent.
    std::set<std::pair<dev_t, ino_t>> visited;
    // Explicit recursion over relative paths; a folder reached twice (a link to a parent or a
    // sibling) is uploaded the first time only.
    std::function<void(const std::string&)> upload = [&](const std::string& rel) {
        const fs::path local = shownFolder / rel;
        // Matters for the starting folder; entries below it are tested in the loop before the
        // recursion, so they are not reported twice.
        if (door.leadsOut(local)) {
            if (ledOut) ledOut->push_back(rel);
            return;
        }
        struct stat st {};
        if (door.stat(local, st) || !S_ISDIR(st.st_mode)) return;
        if (!visited.insert({st.st_dev, st.st_ino}).second) return;
        const auto slash = rel.rfind('/');
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        const std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
        // The folder's job is queued before those of its contents, so jobs run in order find their
        // remote folder made. With "Trip" and base "/up", it is "Trip" in "/up", followed by files
        // such as "a.jpg" in "/up/Trip".
        jobs.push_back({TransferAction::MakeFolder, name, remoteJoin(remoteBase, parent), 0, ""});
        std::error_code ec;
        for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string item = it->path().filename().string();
            struct stat is {};
            if (door.leadsOut(it->path())) {
                if (ledOut) ledOut->push_back(rel + "/" + item);
                continue;
            }
            if (door.stat(it->path(), is)) continue;  // a dangling link
            // Links are followed, so a linked folder is uploaded under the link's name. Entries
            // that are neither folder nor regular file, such as sockets, get no job.
            if (S_ISDIR(is.st_mode)) upload(rel + "/" + item);
            else if (S_ISREG(is.st_mode))
                jobs.push_back({TransferAction::UploadUnlessSameSize, item, remoteJoin(remoteBase, rel),
                                static_cast<int64_t>(is.st_size), it->path().string()});
        }
    };
    upload(relative);
    return jobs;
}

// Replaces each "%" and the character after it with the next value, whatever that character is.
// Values are used in order, so a translated text must keep its placeholders in the same order and
// two characters long. Surplus values are ignored.
std::string formatText(std::string format, const std::vector<std::string>& values) {
    std::size_t from = 0;
    for (const auto& value : values) {
        const auto at = format.find('%', from);
        if (at == std::string::npos || at + 1 >= format.size()) break;
        format.replace(at, 2, value);
        // Continues after the inserted value so that a "%" inside it is not taken for a
        // placeholder: "%@ and %@" with "50%x" and "b" gives "50%x and b".
        from = at + value.size();
    }
    return format;
}

// The values are escaped because the body is HTML; the markup in the format itself is left alone.
std::string oneFileMailBody(const std::string& name, const std::string& webPage, const std::string& product) {
    return formatText(L("<b>%@</b> sent using <a href='%@'>%@</a>."),
                  {htmlEscape(name), htmlEscape(webPage), htmlEscape(product)});
}

// Goes on after a failed read, so `unread` names all the files that failed, not just the first.
MailAttachments readMailAttachments(const std::vector<std::pair<std::string, fs::path>>& named) {
    MailAttachments read;
    for (const auto& [name, path] : named) {
        if (auto bytes = platform::readWholeFile(path)) read.files.emplace_back(name, std::move(*bytes));
        else read.unread.push_back(name);
    }
    return read;
}

std::pair<std::string, std::string> unreadAttachmentsAlert(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) list += "\n" + name;
    return {L("Email Failed"), L("These files could not be read and the email was not made:") + list};
}

// The count is passed as text because formatText treats "%i" like any other placeholder.
std::string manyFilesMailBody(int count, const std::string& webPage, const std::string& product) {
    return formatText(L("%i Files sent using <a href='%@'>%@</a>."),
                  {std::to_string(count), htmlEscape(webPage), htmlEscape(product)});
}

std::string importedPictureName(const std::string& typed, bool png) {
    // The dots on both sides make the match whole: "cat.jpeg" gives ".jpeg.", which is in the
    // list, while "cat.jp" gives ".jp.", which is not, and becomes "cat.jp.jpg".
    const std::string probe = "." + myStringSuffixAfterString(typed, ".") + ".";
    if (png) return myContains(".png.", probe) ? typed : typed + ".png";
    return myContains(".jpg.jpeg.jpe.", probe) ? typed : typed + ".jpg";
}

// Another ending is kept and added to, so "clip.mp4" becomes "clip.mp4.mov".
std::string importedVideoName(const std::string& typed) { return myEndsWith(typed, ".mov") ? typed : typed + ".mov"; }

}  // namespace tw
