#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "editors/EncodingDetector.h"

namespace tw {

// How the text editor ends an edit: the file written in place or written and queued back to its
// server, and a discard. No screen here: the editor shows what the outcome asks for.
class TextEditorSave {
public:
    // The file being edited and where it goes back to.
    struct Target {
        bool readOnly = false;
        bool savedFile = false;       // a Saved Files file: written in place, never uploaded
        std::string savePath;         // the copy the upload reads (server files)
        std::string savedFilePath;    // also written on every save; a Saved File's own path
        std::string textFileName;     // the upload's name
        std::string directory;        // the upload's folder
        std::string server;
        std::string user;
        std::string scrambledPassword;  // as "UserPass" stores it
        std::string protocol = "ftp";   // "ftp", "ftps" or "sftp"
        std::string port;               // "" for the protocol's own
        unsigned long nameEncoding = 0;  // how the listing brought the name (as a queued job's)
    };

    enum class Outcome {
        Saved,
        NotDisplayed,   // the text never reached the view: saving would write an empty file
        AlreadySaving,  // a save of this content is under way
        WriteFailed,    // nothing queued; the editor stays open with its changes
    };

    struct Result {
        Outcome outcome = Outcome::Saved;
        bool fellBackToUTF8 = false;  // the encoding could not hold the text: saved as UTF-8
        int queuedKey = -1;           // the upload job, when one was queued
        std::string alertTitle;       // empty: nothing to tell the user
        std::string alertMessage;
    };

    // Writes the text's bytes (atomically: a failed write leaves the old file) and, for a server
    // file, queues its upload. `didSaveTheFile` is the editor's guard against a second save of
    // the same content; a failed write clears it so the user can try again.
    static Result save(const Target& target, std::string_view text, TextEncodingState& state, int carriageControl,
                       bool textDisplayed, bool& didSaveTheFile);

    // The same save in two halves, for a write the caller makes elsewhere (a Cloud file's, under
    // coordination off the main thread): the checks and the bytes for `path`, then what follows
    // the write. A prepared save that is not Saved is over: its result says why.
    struct Prepared {
        Result result;
        std::string path;   // where the bytes go first
        std::string bytes;
    };
    static Prepared prepare(const Target& target, std::string_view text, TextEncodingState& state, int carriageControl,
                            bool textDisplayed, bool& didSaveTheFile);
    static Result finish(const Target& target, const Prepared& prepared, bool written, bool& didSaveTheFile);

    // A server file's discard: its downloaded copy (only inside the temporary folder, and only
    // once no queued upload still needs it) and the slot's restore record go, and the six older
    // unprefixed keys are cleared.
    static void discard(const Target& target, const std::string& loadPath, int slot);

    // The encoding chooser's reload with another code. Nothing when bytes that are there do not
    // decode: the editor keeps its text and encoding rather than showing (and saving) nothing.
    // The line endings stay those of the first load (wasCRLF).
    static std::optional<LoadedText> reload(std::string_view bytes, uint32_t code, bool wasCRLF);

    // The queue's protocol and action number for a target.
    static int uploadAction(const Target& target);
};

}  // namespace tw
