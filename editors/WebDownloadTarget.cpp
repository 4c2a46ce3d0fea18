#include "editors/WebDownloadTarget.h"

#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "platform/DocumentsDoor.h"
#include "platform/PathInside.h"
#include "protocols/SavedFilesLayout.h"
#include "platform/web/WebAddress.h"

namespace tw {
namespace {

std::string plainName(const std::string& raw) {
    std::string name;
    for (unsigned char c : platform::percentDecoded(raw)) {
        if (c < 0x20 || c == 0x7f) continue;
        name += (c == '/' || c == '\\') ? '_' : static_cast<char>(c);
    }
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

}  // namespace

std::string webDownloadFileName(const std::string& url) {
    std::string path = platform::WebAddress::parse(url).path;
    auto slash = path.rfind('/');
    return plainName(slash == std::string::npos ? std::string{} : path.substr(slash + 1));
}

std::optional<std::filesystem::path> webDownloadPath(int choice, const std::filesystem::path& documents,
                                                     const std::string& url,
                                                     const std::optional<std::string>& localFolder) {
    std::error_code ec;
    std::filesystem::create_directories(documents, ec);
    std::string name = webDownloadFileName(url);
    std::string host = plainName(platform::WebAddress::parse(url).host);
    // The type comes from the name's own extension, never from folders of the path.
    std::string type = plainName(myFileType(name));
    std::filesystem::path folder;
    switch (choice) {
        case 1: folder = documents / "Files" / host; break;
        case 2: folder = documents / "Files" / type; break;
        case 3: folder = documents / "Files" / host / type; break;
        case 0:
        case 4: folder = savedFilesFolder(choice, documents, host, name, "", localFolder); break;
        default: folder = documents / "Files"; break;
    }
    folder = folder.lexically_normal();
    if (!platform::pathIsInsideLexically(documents, folder, platform::FolderItself::Inside)) return std::nullopt;
    // Made beneath Documents: a folder on the way that is a link leading out refuses. One that
    // cannot be made otherwise (a file holds its name) is the queued job's failure to tell.
    const platform::DocumentsDoor door(documents);
    if (platform::leadsOutError(door.makeFolders(folder)) || door.leadsOut(folder / name)) return std::nullopt;
    // The copy an open editor or a queued upload still reads keeps its bytes: the download goes beside it.
    return HeldLocalFiles::unheldPath(folder / name);
}

}  // namespace tw
