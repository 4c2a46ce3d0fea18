/*
 * Derives the application's folders from one mutex-guarded home path, so all but the resources
 * folder follow configure(). The path getters only build paths; prepare() creates the folders.
 */
#include "platform/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace fs = std::filesystem;

namespace tw::platform {
namespace {
std::mutex gMutex;  // guards gHome
std::optional<fs::path> gHome;
}  // namespace

fs::path Sandbox::defaultHome() {
    // A variable that is set but empty counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "tidewater";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/tidewater";
}

void Sandbox::configure(const fs::path& home) {
    std::lock_guard lock(gMutex);
    // Made absolute so that a later change of working directory does not move the folders.
    gHome = fs::absolute(home);
}

fs::path Sandbox::home() {
    std::lock_guard lock(gMutex);
    // The default is fixed on first use; later changes to the environment do not affect it.
    if (!gHome) gHome = defaultHome();
    return *gHome;
}

fs::path Sandbox::documents() { return home() / "Documents"; }
fs::path Sandbox::savedFiles() { return documents() / "Files"; }
fs::path Sandbox::library() { return home() / "Library"; }
fs::path Sandbox::preferences() { return library() / "Preferences"; }
fs::path Sandbox::tmp() { return home() / "tmp"; }

fs::path Sandbox::resources() {
    if (const char* dir = std::getenv("TIDEWATER_RESOURCES"); dir && *dir) return dir;
    return TW_RESOURCES_DIR;
}

void Sandbox::prepare() {
    std::error_code ec;
    fs::create_directories(documents(), ec);
    // Creating Preferences also creates Library, its parent.
    fs::create_directories(preferences(), ec);
    fs::create_directories(tmp(), ec);
    ::chmod(tmp().c_str(), 0700);
}

int Sandbox::createExclusive(const fs::path& path) {
    // O_EXCL makes the call fail if the name exists, even as a dangling link. The caller owns the
    // descriptor and must close it.
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace tw::platform
