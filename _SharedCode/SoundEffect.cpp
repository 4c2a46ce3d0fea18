/*
 * Plays a system sound and gives its memory back between plays. play loads the file when no sound
 * is held and registers completion, which the sound service calls at the end with the effect as
 * client data. playComplete then tells the target and frees the sound if lowMemory_ is set.
 * playingNow_ spans this path, so a second play meanwhile is ignored.
 */
#include "_SharedCode/SoundEffect.h"

#include <filesystem>

#include "platform/Log.h"

namespace tw {

using platform::SystemSounds;

std::unique_ptr<SoundEffect> SoundEffect::soundEffectWithContentsOfFile(const std::string& path) {
    if (path.empty()) return nullptr;
    return std::make_unique<SoundEffect>(path);
}

SoundEffect::SoundEffect(const std::string& path) : soundFilePath_(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) platform::logLine(path + " Not Found");
}

SoundEffect::~SoundEffect() { freeSound(); }

void SoundEffect::freeSound() {
    if (soundID_ == 0) return;
    SystemSounds::dispose(soundID_);
    soundID_ = 0;
}

bool SoundEffect::loadSoundFromFile(const std::string& path) {
    platform::SystemSoundID sound = 0;
    int error = SystemSounds::create(path, &sound);
    if (error != SystemSounds::kNoError) {
        platform::logLine("Error " + std::to_string(error) + " loading sound at path: " + path);
        return false;
    }
    // The old sound is released only after the new one has loaded, so a failed load keeps it.
    freeSound();
    soundID_ = sound;
    return true;
}

void SoundEffect::completion(platform::SystemSoundID sound, void* clientData) {
    SystemSounds::removeCompletion(sound);
    static_cast<SoundEffect*>(clientData)->playComplete();
}

void SoundEffect::play() {
    if (playingNow_) return;
    if (soundID_ == 0 && !loadSoundFromFile(soundFilePath_)) return;  // nothing to hear, nothing to wait for
    playingNow_ = true;
    SystemSounds::addCompletion(soundID_, &SoundEffect::completion, this);
    SystemSounds::play(soundID_);
}

void SoundEffect::setPlayCompleteTarget(CompleteTarget target) {
    target_ = std::move(target);
    if (soundID_ != 0) SystemSounds::addCompletion(soundID_, &SoundEffect::completion, this);
}

void SoundEffect::playComplete() {
    // playingNow_ is still true here, so a play called from the target does nothing.
    if (target_) target_(this);
    playingNow_ = false;
    if (lowMemory_) freeSound();
}

void SoundEffect::lowMem() {
    lowMemory_ = true;
    if (!playingNow_) freeSound();
}

}  // namespace tw
