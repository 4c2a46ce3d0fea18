#include "protocols/ftp/FTPListedNames.h"

#include <algorithm>

#include "protocols/FTPTextCodec.h"
#include "protocols/ftp/FTPCommandTable.h"

namespace tw {

namespace {

bool isASCII(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The command's argument: what follows the verb ("SITE chmod" also takes the permission digits).
std::string_view argumentOf(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::size_t words = line.rfind("SITE chmod ", 0) == 0 ? 3 : 1;
    std::size_t at = 0;
    for (; words > 0; --words) {
        at = line.find(' ', at);
        if (at == std::string_view::npos) return {};
        ++at;
    }
    return line.substr(at);
}

// The commands of an upload: its name, its temporary name and its backup name.
bool uploadsListedName(FTPState state) {
    switch (state) {
        case FTPState::Stor:
        case FTPState::SizeFinal:
        case FTPState::SizeBackup:
        case FTPState::RenameOldToBackup:
        case FTPState::RenameFromOld:
        case FTPState::RenameToName:
        case FTPState::RenameUploadToName:
        case FTPState::RenameFromUpload:
        case FTPState::RenameFromBackup:
        case FTPState::RenameToUpload:
        case FTPState::RenameFromUploadStored:
        case FTPState::DeleteBackupBefore:
        case FTPState::DeleteBackupAfter:
            return true;
        default:
            return false;
    }
}

// Each part of a path that is not plain ASCII, until fn answers true.
template <typename Fn>
void forEachPart(std::string_view path, Fn fn) {
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!isASCII(part) && fn(part)) return;
        start = end + 1;
    }
}

}  // namespace

void FTPListedNames::note(std::string_view lineBytes, const std::string& name) {
    if (isASCII(name) || isASCII(lineBytes) || !FTPTextCodec::decode(lineBytes, "UTF-8")) return;
    insert(name);
}

void FTPListedNames::insert(std::string_view name) {
    const std::string listed(name);
    utf8Names_.insert(listed);
    // An upload onto the entry sends these names too: they were made from the listed one.
    utf8Names_.insert(FTPCommandTable::uploadName(listed));
    utf8Names_.insert(FTPCommandTable::backupName(listed));
}

void FTPListedNames::noteListed(std::string_view folder, std::string_view name, unsigned long encoding) {
    if (encoding != kListedUTF8 && encoding != kListedUTF8Folders && encoding != kListedUTF8Name) return;
    if (encoding != kListedUTF8Name)
        forEachPart(folder, [this](std::string_view part) {
            insert(part);
            return false;
        });
    if (encoding != kListedUTF8Folders && !isASCII(name)) insert(name);
}

unsigned long FTPListedNames::encodingOf(std::string_view folder, std::string_view name) const {
    const bool nameListed = listed(name);
    bool folderListed = false, folderNotListed = false;
    forEachPart(folder, [&](std::string_view part) {
        (utf8Names_.count(std::string(part)) ? folderListed : folderNotListed) = true;
        return false;
    });
    if (!nameListed && !folderListed) return 0;
    // A name in other bytes than its folder's goes back in its own: the job says which came in UTF-8.
    if (!nameListed && !isASCII(name)) return kListedUTF8Folders;
    if (!folderListed && folderNotListed) return kListedUTF8Name;
    return kListedUTF8;
}

bool FTPListedNames::namesListedEntry(FTPState state) {
    switch (state) {
        case FTPState::Cwd:
        case FTPState::Retr:
        case FTPState::SizeStored:
        case FTPState::MdtmDownload:
        case FTPState::Delete:
        case FTPState::DeleteFolderFiles:
        case FTPState::RenameFrom:
        case FTPState::Chmod:
            return true;
        default:
            return uploadsListedName(state);
    }
}

bool FTPListedNames::listed(std::string_view argument) const {
    if (utf8Names_.empty() || isASCII(argument)) return false;
    if (utf8Names_.count(std::string(argument))) return true;
    // A path: any folder or name on the way that a listing brought.
    bool found = false;
    forEachPart(argument, [&](std::string_view part) { return found = utf8Names_.count(std::string(part)) != 0; });
    return found;
}

std::string FTPListedNames::encode(const std::string& command, FTPState state, bool utf8Safe,
                                   unsigned long folderEncoding) const {
    // The listing was read as UTF-8 (no folder encoding took it): its names go back the same way.
    if (!utf8Safe && namesListedEntry(state) && listed(argumentOf(command))) return command;
    return FTPTextCodec::encodeCommand(command, utf8Safe, folderEncoding);
}

}  // namespace tw
