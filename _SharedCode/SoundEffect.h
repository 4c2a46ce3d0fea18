#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/audio/SystemSounds.h"

namespace tw {

// One short sound played through the system-sound service, loaded on its first play and freed
// after each play so it holds no memory between plays. One effect never overlaps itself.
class SoundEffect {
public:
    using CompleteTarget = std::function<void(SoundEffect* effect)>;

    // None for an empty path. A path that names no file is logged; the effect then plays nothing.
    static std::unique_ptr<SoundEffect> soundEffectWithContentsOfFile(const std::string& path);
    explicit SoundEffect(const std::string& path);
    ~SoundEffect();
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    bool loadSoundFromFile(const std::string& path);
    void play();
    void setPlayCompleteTarget(CompleteTarget target);
    void playComplete();
    void lowMem();

    platform::SystemSoundID soundID() const { return soundID_; }
    const std::string& soundFilePath() const { return soundFilePath_; }
    bool lowMemory() const { return lowMemory_; }
    bool playingNow() const { return playingNow_; }

private:
    static void completion(platform::SystemSoundID sound, void* clientData);
    void freeSound();

    platform::SystemSoundID soundID_ = 0;
    std::string soundFilePath_;
    bool lowMemory_ = true;
    bool playingNow_ = false;
    CompleteTarget target_;
};

}  // namespace tw
