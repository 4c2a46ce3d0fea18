/*
 * Keeps loaded sounds in a table by handle and replaces playback with a timer on the main run
 * loop. create() reads the file's header for the duration; play() logs the play and starts a timer
 * of that length, which calls whatever completion is registered when it fires. The table, the next
 * handle and the log are file-wide and have no lock.
 */
#include "platform/audio/SystemSounds.h"

#include <map>

#include "platform/RunLoop.h"
#include "platform/audio/SoundFile.h"

namespace tw::platform {
namespace {

struct Loaded {
    std::string path;
    double duration = 0;
    SystemSounds::Completion completion = nullptr;
    void* clientData = nullptr;
    std::vector<RunLoop::TimerId> pending;  // completions not yet delivered
};

std::map<SystemSoundID, Loaded> gSounds;
SystemSoundID gNext = 1;
std::vector<SystemSounds::Played> gPlayed;

}  // namespace

int SystemSounds::create(const std::string& path, SystemSoundID* sound) {
    if (sound) *sound = 0;
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return kFileNotFound;
    auto info = SoundFileInfo::read(path);
    if (!info) return kInvalidFile;
    SystemSoundID id = gNext++;
    // On wrap-around 0 is skipped, as create() hands it out to mean no sound.
    if (gNext == 0) gNext = 1;
    gSounds[id] = Loaded{path, info->duration(), nullptr, nullptr, {}};
    if (sound) *sound = id;
    return kNoError;
}

int SystemSounds::dispose(SystemSoundID sound) {
    auto it = gSounds.find(sound);
    if (it == gSounds.end()) return kFileNotFound;
    for (RunLoop::TimerId timer : it->second.pending) RunLoop::main().cancel(timer);
    gSounds.erase(it);
    return kNoError;
}

int SystemSounds::addCompletion(SystemSoundID sound, Completion completion, void* clientData) {
    auto it = gSounds.find(sound);
    if (it == gSounds.end()) return kFileNotFound;
    it->second.completion = completion;
    it->second.clientData = clientData;
    return kNoError;
}

void SystemSounds::removeCompletion(SystemSoundID sound) {
    auto it = gSounds.find(sound);
    if (it == gSounds.end()) return;
    it->second.completion = nullptr;
    it->second.clientData = nullptr;
}

void SystemSounds::play(SystemSoundID sound) {
    auto it = gSounds.find(sound);
    if (it == gSounds.end()) return;
    gPlayed.push_back({sound, it->second.path, it->second.duration});
    // The callback needs its own timer id, which exists only once after() has returned; the shared
    // cell carries it in.
    auto timer = std::make_shared<RunLoop::TimerId>(0);
    *timer = RunLoop::main().after(it->second.duration, [sound, timer] {
        // Looked up afresh by handle, as the sound may have gone since the play.
        auto found = gSounds.find(sound);
        if (found == gSounds.end()) return;
        // Dropped before the completion runs, because that may dispose the sound and erase this
        // entry.
        std::erase(found->second.pending, *timer);
        if (found->second.completion) found->second.completion(sound, found->second.clientData);
    });
    it->second.pending.push_back(*timer);
}

std::vector<SystemSounds::Played> SystemSounds::played() { return gPlayed; }
int SystemSounds::loadedCount() { return static_cast<int>(gSounds.size()); }

void SystemSounds::resetForTesting() {
    for (auto& [id, loaded] : gSounds)
        for (RunLoop::TimerId timer : loaded.pending) RunLoop::main().cancel(timer);
    // gNext stays as it is, so old handles do not name the next sounds created.
    gSounds.clear();
    gPlayed.clear();
}

}  // namespace tw::platform
