#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tw::platform {

// What the header of a WAV or AIFF file says: enough to know the sound can be played.
struct SoundFileInfo {
    std::string format;  // "WAVE" or "AIFF"
    int channels = 0;
    double sampleRate = 0;
    int bitsPerSample = 0;
    std::int64_t frames = 0;
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }

    // nullopt with a reason when the file is missing, not a sound or damaged.
    static std::optional<SoundFileInfo> read(const std::filesystem::path& path, std::string* why = nullptr);
};

}  // namespace tw::platform
