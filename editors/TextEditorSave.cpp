#include "editors/TextEditorSave.h"

#include <cstdlib>
#include <filesystem>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/TransferQueueServices.h"
#include "editors/EditStateRecord.h"
#include "editors/EncodingTable.h"
#include "editors/TextSaveConversion.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) return false;
    return platform::writeFileAtomically(path, bytes, 0644);
}

bool isNeededByTheQueue(const std::string& path) {
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(path, ec);
    if (ec) return false;
    for (const auto& queued : transferQueueServices()->localFilesOfQueuedJobs())
        if (fs::weakly_canonical(queued, ec) == file && !ec) return true;
    return false;
}

}  // namespace

int TextEditorSave::uploadAction(const Target& target) {
    return static_cast<int>(target.protocol == "sftp" ? TransferAction::SFTPUpload : TransferAction::Upload);
}

TextEditorSave::Prepared TextEditorSave::prepare(const Target& target, std::string_view text, TextEncodingState& state,
                                                 int carriageControl, bool textDisplayed, bool& didSaveTheFile) {
    Prepared prepared;
    Result& result = prepared.result;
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
    didSaveTheFile = true;
    auto converted = TextSaveConversion::getTextAsData(text, state, carriageControl);
    prepared.path = target.savedFile ? target.savedFilePath : target.savePath;
    prepared.bytes = std::move(converted.bytes);
    result.fellBackToUTF8 = converted.fellBackToUTF8;
    platform::logLine("Writing " + std::to_string(prepared.bytes.size()) + " to " + prepared.path);
    return prepared;
}

TextEditorSave::Result TextEditorSave::finish(const Target& target, const Prepared& prepared, bool written,
                                              bool& didSaveTheFile) {
    Result result = prepared.result;
    if (!written) {
        didSaveTheFile = false;
        result.outcome = Outcome::WriteFailed;
        result.alertTitle = L("File Save Error");
        result.alertMessage = L("The file could not be written. Your changes are still in the editor.");
        return result;
    }
    if (!target.savedFile) {
        result.queuedKey = transferQueueServices()->addListedBatchItemAction(
            target.nameEncoding, static_cast<TransferAction>(uploadAction(target)), target.textFileName,
            target.directory, 0, target.server, std::atoi(target.port.c_str()), target.user,
            myDecryptString1(target.scrambledPassword), target.protocol, target.savePath, true, true);
    }
    if (result.fellBackToUTF8) {
        result.alertTitle = L("Saved as UTF-8");
        result.alertMessage = L("The text has characters the file's encoding cannot hold, so it was saved as UTF-8.");
    }
    return result;
}

TextEditorSave::Result TextEditorSave::save(const Target& target, std::string_view text, TextEncodingState& state,
                                            int carriageControl, bool textDisplayed, bool& didSaveTheFile) {
    Prepared prepared = prepare(target, text, state, carriageControl, textDisplayed, didSaveTheFile);
    if (prepared.result.outcome != Outcome::Saved) return prepared.result;
    // Every write is done before anything is queued: a failed one leaves the server's file as it was.
    bool written = writeBytes(prepared.path, prepared.bytes);
    if (written && !target.savedFile && !target.savedFilePath.empty())
        written = writeBytes(target.savedFilePath, prepared.bytes);
    return finish(target, prepared, written, didSaveTheFile);
}

void TextEditorSave::discard(const Target& target, const std::string& loadPath, int slot) {
    if (target.savedFile) return;
    // A saved edit's queued upload owns the copy until it has sent it (and removes it then).
    if (!isNeededByTheQueue(loadPath)) deleteTemporaryCopy(loadPath);
    EditStateRecord::clear(slot);
    EditStateRecord::clearUnprefixed();
}

std::optional<LoadedText> TextEditorSave::reload(std::string_view bytes, uint32_t code, bool wasCRLF) {
    auto text = EncodingTable::decode(bytes, code);
    if (!text || (text->empty() && !bytes.empty())) return std::nullopt;
    LoadedText loaded;
    loaded.state.useEncoding = code;
    loaded.state.unicodeWithFFFE = code == EncodingTable::kUTF16;
    loaded.text = std::move(*text);
    loaded.state.wasCRLF = wasCRLF;
    return loaded;
}

}  // namespace tw
