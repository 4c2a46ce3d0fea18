#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tw::platform {

// The application's folders. Home defaults to $XDG_DATA_HOME/tidewater; tests and the
// console's --home point it elsewhere before anything reads it.
class Sandbox {
public:
    static void configure(const std::filesystem::path& home);
    static std::filesystem::path defaultHome();

    static std::filesystem::path home();
    static std::filesystem::path documents();     // home/Documents
    static std::filesystem::path savedFiles();    // home/Documents/Files
    static std::filesystem::path library();       // home/Library
    static std::filesystem::path preferences();   // home/Library/Preferences
    static std::filesystem::path tmp();           // home/tmp, private to the user (0700)
    static std::filesystem::path resources();     // the bundle's resources folder

    // Creates home, Documents, Library and the private tmp folder when missing; tmp is
    // forced to 0700 every time.
    static void prepare();

    // Creates a new file that did not exist (never follows a link, never reuses a file),
    // mode 0600. Returns the open descriptor or -1.
    static int createExclusive(const std::filesystem::path& path);
};

}  // namespace tw::platform
