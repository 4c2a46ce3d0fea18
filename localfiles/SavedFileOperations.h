#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "_SharedCode/TransferQueueServices.h"
#include "protocols/DirItemInfo.h"

namespace tw {

// What the Saved Files screen does to the tree, without the screen: every name is checked, no
// operation replaces an existing item silently (hidden or filtered out or not), and folders
// stay inside the folder they were asked of.

// LeadsOut: the path goes through a link leading outside Documents; nothing was done.
// KeptName: the new name is one the application keeps for itself in Documents; nothing was done.
enum class SavedFileError { None, Unchanged, BadName, NameTaken, Missing, Failed, LeadsOut, KeptName };

// The alert's texts for a row or folder that is a link leading outside Documents.
std::string leadsOutTitle();
std::string leadsOutMessage(const std::string& name);
// Every name of those left out, one a line when there are several.
std::string leadsOutMessage(const std::vector<std::string>& names);
// Does this path below Documents, resolved now, lead outside it?
bool leadsOutOfDocuments(const std::filesystem::path& path);

// A name typed for one entry (rename, copy, new file, picture, video): one path component.
bool isEntryName(const std::string& name);
// A name typed for a new folder: components joined by "/", none empty, "." or "..", not
// absolute, no NUL.
bool isFolderPathName(const std::string& name);
// Anything at folder/name (a dangling link counts): the shown list may hide it.
bool entryExistsOnDisk(const std::filesystem::path& folder, const std::string& name);

SavedFileError renameSavedEntry(const std::filesystem::path& folder, const std::string& from, const std::string& to);
// Copies and moves write nothing whose real place is outside `within` when it is given.
SavedFileError copySavedFile(const std::filesystem::path& folder, const std::string& from, const std::string& to,
                             const std::filesystem::path& within = {});
// Moves folder/name into the target folder under its own name.
SavedFileError moveSavedEntry(const std::filesystem::path& folder, const std::string& name,
                              const std::filesystem::path& target, const std::filesystem::path& within = {});
// An empty file, or an empty archive for a name ending ".zip" (any case).
SavedFileError createSavedFile(const std::filesystem::path& folder, const std::string& name);
// A folder with its intermediate folders; "PrivateKeys" is protected at once.
SavedFileError createSavedFolder(const std::filesystem::path& folder, const std::string& pathName);
// Removes a file or a folder with everything in it (a link as a link, never what it leads to).
SavedFileError removeSavedEntryChecked(const std::filesystem::path& folder, const std::string& name);
// The same; false when something stayed.
bool removeSavedEntry(const std::filesystem::path& folder, const std::string& name);

// ZIP archives of the screen.
inline constexpr int64_t kEmptyZipSize = 22;  // the end record alone
// "Archive.zip", else the first free "Archive %i.zip" from 2.
std::string multiArchiveProposal(const std::filesystem::path& folder);
struct ArchiveResult {
    bool ok = false;
    std::vector<std::string> ledOut;  // names of entries left out as leading out (the archive's own: nothing written)
    std::vector<std::string> leftOut;  // entry names of files that could not be read or unpacked
};
// Archive work stays inside `within` (the Saved Files stores, Documents): folder walks follow no
// link leading out of it and nothing is unpacked whose real place is outside it. Empty: no bound.

// Adds the named entries of the folder under their own names (a folder with its contents
// below its name); the archive is added to when it holds more than the end record, else
// created. Either way a new copy is written and replaces the archive only when complete.
ArchiveResult addToArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                           const std::vector<std::string>& names, const std::filesystem::path& within = {});
// folder/name + ".zip" holding the folder's files by their paths inside it, replacing an archive
// of that name once the new one is complete.
ArchiveResult compressFolderToZip(const std::filesystem::path& folder, const std::string& name,
                                  const std::filesystem::path& within = {});
// Unpacks a ZIP (type other than 10) into folder/base, or a TAR beside itself; key files among
// what came out are protected at once. Entries or members that were refused or could not be
// written are left out and named.
ArchiveResult extractSavedArchive(const std::filesystem::path& archive, bool tarFamily, const std::string& password,
                         const std::filesystem::path& within = {});
void protectKeyFilesBelow(const std::filesystem::path& folder);

// The archive handed to a newer edition: the shown root entries (real files and folders by their
// flags, never by their names), links to folders followed once, empty folders absent; an entry
// whose way leads outside `within` is neither followed nor read, and is named in ledOut.
ArchiveResult buildTransitionArchive(const std::filesystem::path& root, const DirItemList& shown,
                                     const std::filesystem::path& archive, const std::filesystem::path& within = {});

// Upload jobs for a folder of the shown folder: make the folder, then each item in listing
// order (sub-folders and links to folders recursively, each (device, inode) once).
struct SavedUploadJob {
    TransferAction action = TransferAction::Upload;
    std::string filename;
    std::string path;  // remote folder
    int64_t size = 0;
    std::string localpath;
    bool operator==(const SavedUploadJob&) const = default;
};
// Links leading outside Documents are never gone through; their paths (relative to the shown
// folder) are added to `ledOut` when given.
std::vector<SavedUploadJob> folderUploadJobs(const std::filesystem::path& shownFolder, const std::string& relative,
                                             const std::string& remoteBase, std::vector<std::string>* ledOut = nullptr);
// Remote folder + "/" + name without doubling the separator.
std::string remoteJoin(const std::string& folder, const std::string& name);

// A localised format with its "%@" and "%i" places filled in order.
std::string formatText(std::string format, const std::vector<std::string>& values);

std::string oneFileMailBody(const std::string& name, const std::string& webPage, const std::string& product);
std::string manyFilesMailBody(int count, const std::string& webPage, const std::string& product);
// What a mail is to attach: every file read whole, or the names of those that could not be (a
// file cut short, refused, or too large for the memory free), in which case no mail is offered:
// an empty attachment in a file's place would go out as if sent.
struct MailAttachments {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> unread;
};
MailAttachments readMailAttachments(const std::vector<std::pair<std::string, std::filesystem::path>>& named);
// The alert for a mail not offered: its title and the names it lists.
std::pair<std::string, std::string> unreadAttachmentsAlert(const std::vector<std::string>& names);

// Names of imported pictures and videos: the type's extension added unless present.
std::string importedPictureName(const std::string& typed, bool png);
std::string importedVideoName(const std::string& typed);

}  // namespace tw
