// The application delegate: links and files handed to the application.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Clock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/web/WebAddress.h"
#include "protocols/archives/ZipArchive.h"
#include "localfiles/SavedFileOperations.h"
#include "remote/ConnectV3.h"
#include "shell/HandedOverLink.h"
#include "shell/TidewaterAppDelegate.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

bool isKeyFile(const std::string& path) {
    for (const char* suffix : {".rsa", ".dsa", ".ppk", ".pem"})
        if (myEndsWith(path, suffix)) return true;
    return false;
}

// The first free name for N in the folder: N itself, else "stem-1.ext", "stem-2.ext"...
fs::path freeNameIn(const fs::path& folder, const fs::path& name) {
    std::error_code ec;
    fs::path target = folder / name;
    for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n)
        target = folder / (name.stem().string() + "-" + std::to_string(n) + name.extension().string());
    return target;
}

// Moves, or copies and removes across file systems; false when the file stays where it was.
bool moveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (!fs::copy_file(from, to, fs::copy_options::none, ec)) return false;
    fs::remove(from, ec);
    return true;
}

void touchNow(const fs::path& path) {
    auto now = platform::Clock::wallNow().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
    // A handed link is dated itself: what it leads to is not the import's.
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool isTransitionArchive(const fs::path& path) { return myContains(path.filename().string(), "TransitionSavedFiles"); }

// Archives being unpacked; guarded by the mutex (the unpack runs on a worker).
std::mutex gTransitionMutex;
std::condition_variable gTransitionEnded;
std::set<fs::path> gTransitionImports;

// Documents/Inbox is the import's alone and a real folder: a link there is never followed.
bool inboxIsFolder() {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(HeldLocalFiles::importInbox(), ec));
}

void emptyInbox() {
    if (!inboxIsFolder()) return;
    std::error_code ec;
    const fs::path inbox = HeldLocalFiles::importInbox();
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(inbox, ec), end; !ec && it != end; it.increment(ec)) {
        // An older edition's archive not yet unpacked (a quit cut its import short) is taken up
        // again at the next start, never deleted with the rest.
        if (isTransitionArchive(it->path())) continue;
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        platform::logLine("Cleaning: " + entry.string());
        std::error_code rm;
        fs::remove_all(entry, rm);
    }
}

// Unpacks the older edition's archive into Saved Files on a worker. An archive that failed or
// left entries out (a name leading out, a folder on the way that is a link) is kept in Saved
// Files (the next import empties Inbox) and the person is told, so nothing it holds is lost.
void importTransitionArchive(const fs::path& archive, const fs::path& target) {
    {
        std::lock_guard lock(gTransitionMutex);
        if (!gTransitionImports.insert(archive).second) return;
    }
    dispatchAsync([archive, target] {
        struct Done {
            fs::path archive;
            ~Done() {
                std::lock_guard lock(gTransitionMutex);
                gTransitionImports.erase(archive);
                gTransitionEnded.notify_all();
            }
        } done{archive};
        ZipArchive zip;
        zip.setBoundary(platform::Sandbox::documents().string());
        bool ok = zip.UnzipOpenFile(archive.string());
        std::vector<std::string> leftOut;
        if (ok) {
            ok = zip.UnzipFileTo(target.string(), true);
            leftOut = zip.leftOut();
            zip.UnzipCloseFile();
        }
        // The folder shown lists what arrived after it was opened.
        const auto refresh = [] { platform::RunLoop::main().post([] { localFileServices().loadFolderDataOfTopSavedFiles(); }); };
        std::error_code ec;
        if (ok && leftOut.empty()) {
            fs::remove(archive, ec);
            refresh();
            return;
        }
        // Stopped by a quit: the archive stays where it is and the next start unpacks it again.
        if (!ok && platform::UIApplication::terminationRequested()) {
            platform::logLine("Import cut short, kept for the next start: " + archive.string());
            return;
        }
        const fs::path kept = freeNameIn(platform::Sandbox::savedFiles(), archive.filename());
        const bool moved = moveFile(archive, kept);
        refresh();
        if (!ok) {
            showOnMainThread(platform::UIAlertView::make(L("Error Opening"), L("Unable to open the file."), L("OK")));
            return;
        }
        std::string names;
        for (const auto& name : leftOut) names += "\n" + name;
        const std::string where = formatText(L("The archive is kept as \"%@\"."),
                                             {moved ? "Saved Files/" + kept.filename().string() : archive.string()});
        showOnMainThread(platform::UIAlertView::make(
            L("Files Left Out"), L("These items of the archive were not unpacked:") + names + "\n\n" + where, L("OK")));
    });
}

void importLink(const HandedOverLink& link) {
    auto& store = platform::UserDefaults::standard();
    auto put = [&](const std::optional<std::string>& value, const char* key) {
        if (value) store.setObject(*value, key);
        else store.removeObjectForKey(key);
    };
    put(link.serverAddress(), kServerNameKey);
    put(link.user, kUserNameKey);
    put(link.password ? std::optional<std::string>(myEncryptString1(*link.password)) : std::nullopt, kUserPassKey);
    store.setObject(link.secure ? "ftps" : "ftp", kProtocolTypeTextKey);
    store.synchronize();
}

}  // namespace

void TidewaterAppDelegate::resumeTransitionImports() {
    std::error_code ec;
    const fs::path inbox = HeldLocalFiles::importInbox();
    if (fs::exists(fs::symlink_status(inbox, ec)) && !inboxIsFolder()) {
        // A person's file or link an earlier build let take the name: kept beside it, so that a
        // handed file can be copied there again.
        const fs::path beside = HeldLocalFiles::unheldPath(inbox);
        fs::rename(inbox, beside, ec);
        platform::logLine(ec ? "Inbox is no folder and could not be moved: " + ec.message()
                             : "Inbox is no folder, moved to " + beside.string());
        return;
    }
    for (fs::directory_iterator it(inbox, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isTransitionArchive(it->path()) || !it->is_regular_file(ec)) continue;
        platform::logLine("Resuming the import of " + it->path().string());
        importTransitionArchive(it->path(), platform::Sandbox::savedFiles());
    }
}

void TidewaterAppDelegate::waitForTransitionImports() {
    // An unpack stops at its next block once the end is asked; a stuck disk must not hold the
    // exit for ever.
    std::unique_lock lock(gTransitionMutex);
    if (!gTransitionEnded.wait_for(lock, std::chrono::seconds(30), [] { return gTransitionImports.empty(); }))
        platform::logLine("An import was still running at the exit");
}

bool TidewaterAppDelegate::importHandedOverURL(const std::string& url) {
    if (url.empty()) return false;
    if (auto link = HandedOverLink::parse(url)) {
        importLink(*link);
        if (auto* connect = connectView()) connect->linkHandedOver();
        return false;
    }
    if (url.rfind("file://", 0) != 0) return false;
    platform::logLine("Importing: " + url);
    fs::path from = url.substr(7);
    std::error_code ec;
    if (!fs::exists(from, ec)) {
        fs::path decoded = platform::percentDecoded(from.string());
        if (fs::exists(decoded, ec)) from = decoded;
    }
    bool key = isKeyFile(from.string());
    fs::path target = platform::Sandbox::savedFiles();
    if (key) target /= "PrivateKeys";
    fs::create_directories(target, ec);
    fs::path name = from.filename();

    if (myContains(name.string(), "TransitionSavedFiles")) {
        importTransitionArchive(from, target);
        return true;
    }
    // A name already in use keeps both files: the new one takes a free name.
    fs::path placed = freeNameIn(target, name);
    if (moveFile(from, placed)) {
        touchNow(placed);
        std::error_code linkEc;
        if (key && fs::is_regular_file(fs::symlink_status(placed, linkEc))) ::chmod(placed.c_str(), 0600);
    }
    emptyInbox();
    return true;
}

}  // namespace tw
