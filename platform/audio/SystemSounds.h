#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::platform {

using SystemSoundID = std::uint32_t;

// The system-sound service: short sounds created from files, played and disposed by handle.
// Nothing is heard: a play is recorded, and its completion arrives on the main loop after the
// sound's length on the shared clock. Main thread only.
class SystemSounds {
public:
    static constexpr int kNoError = 0;
    static constexpr int kFileNotFound = -43;
    static constexpr int kInvalidFile = 1685348671;  // the file is not a sound we can read

    using Completion = void (*)(SystemSoundID sound, void* clientData);

    // kNoError and a new handle (never 0), or an error code.
    static int create(const std::string& path, SystemSoundID* sound);
    static int dispose(SystemSoundID sound);
    static int addCompletion(SystemSoundID sound, Completion completion, void* clientData);
    static void removeCompletion(SystemSoundID sound);
    // Ignored for a handle that is not loaded.
    static void play(SystemSoundID sound);

    struct Played {
        SystemSoundID sound;
        std::string path;
        double duration;
    };
    static std::vector<Played> played();
    static int loadedCount();
    static void resetForTesting();
};

}  // namespace tw::platform
