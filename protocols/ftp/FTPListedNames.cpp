#include "protocols/ftp/FTPListedNames.h"

#include <algorithm>

#include "protocols/FTPTextCodec.h"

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

}  // namespace

void FTPListedNames::note(std::string_view lineBytes, const std::string& name) {
    if (isASCII(name) || isASCII(lineBytes) || !FTPTextCodec::decode(lineBytes, "UTF-8")) return;
    utf8Names_.insert(name);
}

bool FTPListedNames::namesListedEntry(FTPState state) {
    switch (state) {
        case FTPState::Cwd:
        case FTPState::Retr:
        case FTPState::SizeStored:
        case FTPState::Delete:
        case FTPState::DeleteFolderFiles:
        case FTPState::RenameFrom:
        case FTPState::Chmod:
            return true;
        default:
            return false;
    }
}

bool FTPListedNames::listed(std::string_view argument) const {
    if (utf8Names_.empty() || isASCII(argument)) return false;
    if (utf8Names_.count(std::string(argument))) return true;
    // A path: any folder or name on the way that a listing brought.
    for (std::size_t start = 0; start <= argument.size();) {
        std::size_t end = argument.find('/', start);
        if (end == std::string_view::npos) end = argument.size();
        const std::string_view part = argument.substr(start, end - start);
        if (!isASCII(part) && utf8Names_.count(std::string(part))) return true;
        start = end + 1;
    }
    return false;
}

std::string FTPListedNames::encode(const std::string& command, FTPState state, bool utf8Safe,
                                   unsigned long folderEncoding) const {
    // The listing was read as UTF-8 (no folder encoding took it): its names go back the same way.
    if (!utf8Safe && namesListedEntry(state) && listed(argumentOf(command))) return command;
    return FTPTextCodec::encodeCommand(command, utf8Safe, folderEncoding);
}

}  // namespace tw
