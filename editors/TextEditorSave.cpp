/*
 * Finishes an edit of a text file: the text becomes bytes, the bytes replace the file on disk, and
 * a server file's upload is queued. A full save runs prepare, the writes and finish in that order;
 * a caller doing its own write puts it between the two halves. They share the caller's
 * didSaveTheFile flag, which prepare sets and finish clears only when the write failed. Discarding
 * an edit and decoding its bytes again with another encoding are handled here too.
 */
#include "editors/TextEditorSave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/TransferQueueServices.h"
#include "editors/EditStateRecord.h"
#include "editors/EncodingTable.h"
#include "editors/TextSaveConversion.h"
#include "platform/DocumentsDoor.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// Written under a name of its own beside the file and renamed over it (a failed write leaves the
// old file). Below Documents every step goes through the door: a folder on the way that another
// program made a link while the file was open never leads the save out.
bool writeBytes(const std::string& path, const std::string& bytes) {
    const fs::path file(path);
    const auto door = platform::DocumentsDoor::containing(file);
    // The door and folder calls report an error, so a true result means failure.
    if (door.makeFolders(file.parent_path())) return false;
    std::error_code ec;
    const auto folder = door.folder(file.parent_path(), ec);
    if (ec) return false;
    const std::string name = file.filename().string();
    std::string temp;
    platform::UniqueFd fd;
    // Each try draws a new random suffix, such as ".notes.txt.tmp4711" for notes.txt, so a name
    // already taken does not end the save. After eight failures it gives up with the old file
    // untouched.
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        temp = "." + name + ".tmp" + std::to_string(std::rand());
        fd = folder.create(temp, false, 0644, ec);
    }
    if (!fd) return false;
    // The data is flushed to disk before the rename; otherwise a crash could leave the final name
    // on incomplete contents.
    bool ok = platform::writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ::fchmod(fd.get(), 0644);
    // The close stands left of && so it runs even after a failed write, and its own failure fails
    // the save too. release() gives up ownership first, so the descriptor is not closed twice.
    ok = ::close(fd.release()) == 0 && ok;
    if (ok) ok = !folder.rename(temp, name, true);
    // After a successful rename the temporary name no longer exists, so only a failure has
    // something to remove.
    if (!ok) folder.remove(temp);
    return ok;
}

// Both sides are resolved before comparing, so two spellings of one file, say through a linked
// folder, still match. The file itself need not exist. A queued path that cannot be resolved is
// passed over.
bool isNeededByTheQueue(const std::string& path) {
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(path, ec);
    if (ec) return false;
    for (const auto& queued : transferQueueServices()->localFilesOfQueuedJobs())
        if (fs::weakly_canonical(queued, ec) == file && !ec) return true;
    return false;
}

}  // namespace

// Only "sftp" has its own action; "ftp", "ftps" and any other value share the plain upload.
int TextEditorSave::uploadAction(const Target& target) {
    return static_cast<int>(target.protocol == "sftp" ? TransferAction::SFTPUpload : TransferAction::Upload);
}

TextEditorSave::Prepared TextEditorSave::prepare(const Target& target, std::string_view text, TextEncodingState& state,
                                                 int carriageControl, bool textDisplayed, bool& didSaveTheFile) {
    Prepared prepared;
    Result& result = prepared.result;
    // Checked before the guard is touched, so a refused save does not block a later one.
    if (!textDisplayed) {
        result.outcome = Outcome::NotDisplayed;
        result.alertTitle = L("File Save Error");
        result.alertMessage = L("There is an error that is preventing the file from being saved correctly.  This may be "
                                "caused by low memory on your ") +
                              (isiPad() ? "iPad" : "iPhone") + L(", try turning off and restarting.");
        return prepared;
    }
    if (didSaveTheFile) {
        result.outcome = Outcome::AlreadySaving;
        return prepared;
    }
    // Stays set after a successful write; nothing here resets it, so the caller must clear it
    // before new content can be saved.
    didSaveTheFile = true;
    auto converted = TextSaveConversion::getTextAsData(text, state, carriageControl);
    // A Saved File is written at its own path, a server file first at the copy its upload reads.
    prepared.path = target.savedFile ? target.savedFilePath : target.savePath;
    prepared.bytes = std::move(converted.bytes);
    result.fellBackToUTF8 = converted.fellBackToUTF8;
    platform::logLine("Writing " + std::to_string(prepared.bytes.size()) + " to " + prepared.path);
    return prepared;
}

TextEditorSave::Result TextEditorSave::finish(const Target& target, const Prepared& prepared, bool written,
                                              bool& didSaveTheFile) {
    Result result = prepared.result;
    // Returns before the queueing below, so a failed write never starts an upload.
    if (!written) {
        didSaveTheFile = false;
        result.outcome = Outcome::WriteFailed;
        result.alertTitle = L("File Save Error");
        result.alertMessage = L("The file could not be written. Your changes are still in the editor.");
        return result;
    }
    if (!target.savedFile) {
        // The password is unscrambled only at this point, for the job. An empty port becomes 0
        // through atoi.
        result.queuedKey = transferQueueServices()->addListedBatchItemAction(
            target.nameEncoding, static_cast<TransferAction>(uploadAction(target)), target.textFileName,
            target.directory, 0, target.server, std::atoi(target.port.c_str()), target.user,
            myDecryptString1(target.scrambledPassword), target.protocol, target.savePath, true, true);
    }
    // The outcome stays Saved: this alert only informs, as the bytes are already written.
    if (result.fellBackToUTF8) {
        result.alertTitle = L("Saved as UTF-8");
        result.alertMessage = L("The text has characters the file's encoding cannot hold, so it was saved as UTF-8.");
    }
    return result;
}

TextEditorSave::Result TextEditorSave::save(const Target& target, std::string_view text, TextEncodingState& state,
                                            int carriageControl, bool textDisplayed, bool& didSaveTheFile) {
    Prepared prepared = prepare(target, text, state, carriageControl, textDisplayed, didSaveTheFile);
    // Saved is the default outcome, so here it means that prepare found no objection, not that
    // anything has been written yet.
    if (prepared.result.outcome != Outcome::Saved) return prepared.result;
    // Every write is done before anything is queued: a failed one leaves the server's file as it was.
    bool written = writeBytes(prepared.path, prepared.bytes);
    // A server file with a savedFilePath gets the same bytes there as well. If this second write
    // fails, the whole save counts as failed and nothing is queued, although the first file has
    // already been replaced.
    if (written && !target.savedFile && !target.savedFilePath.empty())
        written = writeBytes(target.savedFilePath, prepared.bytes);
    return finish(target, prepared, written, didSaveTheFile);
}

void TextEditorSave::discard(const Target& target, const std::string& loadPath, int slot) {
    // A Saved File has no downloaded copy to delete, and its restore records are left alone.
    if (target.savedFile) return;
    // A saved edit's queued upload owns the copy until it has sent it (and removes it then).
    if (!isNeededByTheQueue(loadPath)) deleteTemporaryCopy(loadPath);
    EditStateRecord::clear(slot);
    EditStateRecord::clearUnprefixed();
}

std::optional<LoadedText> TextEditorSave::reload(std::string_view bytes, uint32_t code, bool wasCRLF) {
    auto text = EncodingTable::decode(bytes, code);
    // Empty text is accepted only for empty input: zero bytes load as an empty document, while 10
    // bytes that decode to nothing are refused.
    if (!text || (text->empty() && !bytes.empty())) return std::nullopt;
    LoadedText loaded;
    loaded.state.useEncoding = code;
    loaded.state.unicodeWithFFFE = code == EncodingTable::kUTF16;
    loaded.text = std::move(*text);
    loaded.state.wasCRLF = wasCRLF;
    return loaded;
}

}  // namespace tw
