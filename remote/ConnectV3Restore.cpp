// The start-up offer to continue editing or viewing the server files that were open when the
// application last ended, and the image editor's crash report.
#include "remote/ConnectV3.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Localize.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "protocols/sftp/SFTPWrapper.h"

namespace fs = std::filesystem;

namespace tw {

using namespace platform;

namespace {

// Belongs to the process, not to one screen, so a second ConnectV3 made in the same run doesn't
// repeat the offer.
std::atomic<bool> gRestoreRan{false};

UserDefaults& settings() { return UserDefaults::standard(); }

// The formats take the slot number as text. The phone uses slot 0 alone, while the iPad goes
// through the slots from 0 up to, but not including, the number under kTabIndexMaxKey.
std::string slotKey(const char* format, int slot) { return composedSettingsKey(format, {std::to_string(slot)}); }

// The error_code overload keeps a bad path from throwing. An empty path, a missing file and a
// folder all count as no file.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// The slot's fields except kSlotEditingFTPFileKey, the path of the local copy. That key is handled
// by itself because the copy has to be found, and in clearFileEditSettings deleted, before its
// path is erased. A new field of the slot record belongs here too, or the phone would carry it
// over into later edits.
const char* const kSlotRecordKeys[] = {kSlotEditingServerAddressKey, kSlotEditingUserNameKey, kSlotEditingUserPassKey,
                                       kSlotEditingInFolderKey,      kSlotEditingFileNameKey, kSlotEditingProtocolKey,
                                       kSlotEditingPortKey,          kSlotEditingNameEncodingKey};

// Shows its alert when the check ends, after any question: the newest alert is in front, and the
// crash report is the one to read first.
struct ShownLast {
    std::shared_ptr<UIAlertView> alert;
    ~ShownLast() {
        if (alert) alert->show();
    }
};

}  // namespace

void ConnectV3::resetRestoreForTesting() { gRestoreRan = false; }

// Asks at most one question, with editing ahead of viewing. Both questions return before
// cleanupDownloadedFiles, because the files they ask about must still be there when the answer
// arrives. The answer comes later through clickedButtonAtIndex, which finds the alert by the
// member it was stored in.
void ConnectV3::restoreEditState() {
    // exchange tests and sets the flag in one step, so a second call returns here even if it comes
    // while a question is still open.
    if (gRestoreRan.exchange(true)) return;
    int slotsInUse = 0;
    if (iPAD) {
        int max = settings().integerForKey(kTabIndexMaxKey);
        for (int i = 0; i < max; ++i) {
            if (settings().stringForKey(slotKey(kIndexIsUsedFormatKey, i)) != "1") continue;
            // An edit whose copy is gone has nothing to continue (as on the phone): an empty text
            // saved from it would go over the server's file.
            if (fileExists(settings().stringForKey(slotKey(kSlotEditingFTPFileKey, i)))) ++slotsInUse;
            else settings().setObject("0", slotKey(kIndexIsUsedFormatKey, i));
        }
    }
    // Declared ahead of the questions so that its destructor runs on both early returns as well as
    // at the normal end. With no crash to report the alert stays null and nothing is shown.
    ShownLast crashReport;
    if (settings().stringForKey(kImgEditEditingNowKey) == "1") {
        // Reset before the report is built, so one crash is reported once and not again at the
        // next start.
        settings().setObject("0", kImgEditEditingNowKey);
        // atoll gives 0 for an empty or non-numeric text, so an unrecorded size leads to the
        // message about opening the image.
        long long size = std::atoll(settings().stringForKey(kImgEditEditingSizeKey).c_str());
        std::string message;
        if (size < 1) {
            message = std::string("This is caused by running out of memory opening a very large image.\r\n\r\nThis image "
                                  "may be too large to edit on this ") +
                      (iPAD ? "iPad" : "iPhone") + ".";
        } else {
            char mb[32];
            // Bytes to megabytes with one decimal: 52428800 becomes "50.0". Even the largest long
            // long needs 15 characters here, so the buffer holds any size.
            std::snprintf(mb, sizeof mb, "%0.1f", static_cast<double>(size) / 1048576.0);
            message = std::string("This is caused by running out of memory processing a very large image.  Uncompressed, "
                                  "the image was ") +
                      mb + " MB!\r\n\r\nTry resizing the image to be smaller before adding Captions or Cropping.";
        }
        crashReport.alert = UIAlertView::make("Crashed Editing Image", message, "OK");
    }
    const std::string editing = settings().stringForKey(slotKey(kSlotEditingFTPFileKey, 0));
    // The copy on disk decides alone whether there is something to continue. The server, login and
    // protocol of the record are not looked at until the user accepts.
    const bool phoneRecord = !iPAD && fileExists(editing);
    if (slotsInUse > 0 || phoneRecord) {
        if (iPAD)
            confirmEditFile_ = UIAlertView::make(
                L("Continue Editing?"),
                std::to_string(slotsInUse) + L(" File(s) were being edited when Tidewater was closed."), L("Cancel"),
                {L("Edit File(s)")}, this);
        else
            confirmEditFile_ = UIAlertView::make(
                L("Continue Editing File?"),
                "\"" + settings().stringForKey(slotKey(kSlotEditingFileNameKey, 0)) + "\"" +
                    L(" was being edited when Tidewater was closed."),
                L("Cancel"), {L("Edit File")}, this);
        confirmEditFile_->show();
        return;
    }
    if (!iPAD) {
        // The whole record, its copy's path too: a later file at that path must not bring it back.
        for (const char* key : kSlotRecordKeys) settings().setObject("", slotKey(key, 0));
        settings().setObject("", slotKey(kSlotEditingFTPFileKey, 0));
    }
    const std::string viewing = settings().stringForKey(kWasViewingFile);
    if (!iPAD && fileExists(viewing)) {
        confirmOpenFile_ = UIAlertView::make(
            L("Continue Viewing File?"),
            "\"" + fs::path(viewing).filename().string() + "\"" + L(" was being viewed when Tidewater was closed."),
            L("Cancel"), {L("View File")}, this);
        confirmOpenFile_->show();
        return;
    }
    appServices().cleanupDownloadedFiles();
}

// Alerts are told apart by comparing pointers with the members that hold them, which is why each
// question is kept until it is answered. Index 1 is the first button after Cancel.
void ConnectV3::clickedButtonAtIndex(UIAlertView* alert, int index) {
    if (confirmEditFile_ && alert == confirmEditFile_.get()) {
        if (index == 1) {
            if (iPAD) restoreEditFiles();
            else continueEditingOnPhone();
        } else {
            clearFileEditSettings();
        }
        // continueEditingOnPhone may have just put up the protocol question. That one lives in
        // askProtocol_, so releasing this alert doesn't touch it.
        confirmEditFile_.reset();
    } else if (confirmOpenFile_ && alert == confirmOpenFile_.get()) {
        if (index == 1) {
            const std::string path = settings().stringForKey(kWasViewingFile);
            const std::string name = fs::path(path).filename().string();
            auto viewer = fileViewerServices().makeWebDocumentViewController(name, path);
            if (auto* nav = appServices().navigationController(); viewer && nav) nav->pushViewController(viewer, true);
        } else {
            clearFileEditSettings();
        }
        confirmOpenFile_.reset();
    } else if (startupHelp_ && alert == startupHelp_.get()) {
        if (index == 1) showAbout();
        startupHelp_.reset();
    } else if (askProtocol_ && alert == askProtocol_.get()) {
        askProtocol_.reset();
        // The buttons stand in the enum's order: 1, 2 and 3 become 0, 1 and 2 for FTP, FTPS and
        // SFTP. Cancel connects nothing and leaves the slot record as it is.
        if (index >= 1 && index <= 3) connectForEditing(static_cast<ConnectProtocol>(index - 1));
    }
}

void ConnectV3::continueEditingOnPhone() {
    const std::string protocol = settings().stringForKey(slotKey(kSlotEditingProtocolKey, 0));
    if (protocol == "ftp" || protocol == "ftps" || protocol == "sftp") {
        connectForEditing(protocolFromName(protocol));
        return;
    }
    // No protocol recorded: a guess could send the login in the clear to an FTPS or SFTP server.
    askProtocol_ = UIAlertView::make(L("Continue Editing File?"), L("Which protocol does this server use?"), L("Cancel"),
                                     {"FTP", "FTPS", "SFTP"}, this);
    askProtocol_->show();
}

// Fills the form from slot 0 and then goes through clickConnect, so a continued edit passes the
// same checks as a typed login. The editing members must be set before that call, which hands them
// to the connection and clears them.
void ConnectV3::connectForEditing(ConnectProtocol protocol) {
    std::string server = settings().stringForKey(slotKey(kSlotEditingServerAddressKey, 0));
    const std::string port = settings().stringForKey(slotKey(kSlotEditingPortKey, 0));
    const bool standardPort = port.empty() || port == (protocol == ConnectProtocol::sftp ? "22" : "21");
    // A port other than the protocol's usual one is put behind the host and before a path:
    // "myhost/pub" with port 2121 becomes "myhost:2121/pub", and without a slash it goes at the
    // end. A text that already has a colon is left alone.
    if (!standardPort && server.find(':') == std::string::npos) {
        auto slash = server.find('/');
        server.insert(slash == std::string::npos ? server.size() : slash, ":" + port);
    }
    serverName_->setText(server);
    loginUser_->setText(settings().stringForKey(slotKey(kSlotEditingUserNameKey, 0)));
    loginPass_->setText(myDecryptString1(settings().stringForKey(slotKey(kSlotEditingUserPassKey, 0))));
    protocolType_->setSelectedSegmentIndex(static_cast<int>(protocol));
    editingInFolder_ = settings().stringForKey(slotKey(kSlotEditingInFolderKey, 0));
    editingFileName_ = settings().stringForKey(slotKey(kSlotEditingFileNameKey, 0));
    // An empty or missing setting gives 0, which is also the member's value when nothing was
    // recorded.
    editingNameEncoding_ = std::strtoul(settings().stringForKey(slotKey(kSlotEditingNameEncodingKey, 0)).c_str(), nullptr, 10);
    if (protocol != ConnectProtocol::sftp) {
        clickConnect();  // the listing reopens the editor
        return;
    }
    // An SFTP editor records its file's own path, not the folder: the browser starts in the
    // file's folder and the editor opens on the file at once.
    const std::string name = settings().stringForKey(slotKey(kSlotEditingFileNameKey, 0));
    // Works out both the folder to browse and the file's full path. With the name "a.txt", a
    // recorded "/home/docs/a.txt" stays the path and the folder becomes "/home/docs"; a recorded
    // "/home/docs" stays the folder and the path becomes "/home/docs/a.txt". The path is kept in a
    // local because clickConnect empties editingInFolder_.
    std::string remotePath = editingInFolder_;
    if (fs::path(remotePath).filename() == name) editingInFolder_ = fs::path(remotePath).parent_path().string();
    else remotePath = (fs::path(editingInFolder_) / name).string();
    auto* nav = appServices().navigationController();
    // clickConnect returns nothing, so the number of screens tells whether a browser was pushed.
    // If a check refused the form the number stays the same, and no editor is opened without a
    // connection.
    const std::size_t screens = nav ? nav->viewControllers().size() : 0;
    clickConnect();
    if (nav && nav->viewControllers().size() > screens) reopenSFTPEditor(remotePath);
}

// Opens the editor on the local copy, which holds the unfinished text, and gives it the remote
// path to save to. It has to run after clickConnect, since the port is taken from the adapter in
// sftpConnection_.
void ConnectV3::reopenSFTPEditor(const std::string& remotePath) {
    const std::string copy = settings().stringForKey(slotKey(kSlotEditingFTPFileKey, 0));
    auto editor = fileViewerServices().makeEditFileView(copy);
    auto* nav = appServices().navigationController();
    if (!editor || !editor->viewController() || !nav) return;
    editor->setFReadOnly(false);
    editor->setUploadProtocol("sftp", sftpConnection_ ? std::to_string(sftpConnection_->port) : "");
    editor->setTextFileName(settings().stringForKey(slotKey(kSlotEditingFileNameKey, 0)));
    editor->setDirectoryOfTheFile(remotePath);
    nav->pushViewController(editor->viewController()->sharedSelf(), true);
}

// The iPad's answer to the question: reopens one tab per edited file. The saved server, user and
// password are borrowed meanwhile, so that an editor is made while the settings hold its own
// login, and they are put back at the end.
void ConnectV3::restoreEditFiles() {
    const std::string server = settings().stringForKey(kServerNameKey);
    const std::string user = settings().stringForKey(kUserNameKey);
    const std::string pass = settings().stringForKey(kUserPassKey);
    const int savedIndex = settings().integerForKey(kProtocolTypeKey);
    const auto recents = RecentConnections::load();
    struct Record {
        std::string server, user, password, protocol, port, copy, name, folder, nameEncoding;
    };
    // Every record is read before the first tab opens: showing a tab renumbers the tabs, which
    // rewrites the slots still to be read.
    std::vector<Record> records;
    int max = settings().integerForKey(kTabIndexMaxKey);
    for (int i = 0; i < max; ++i) {
        if (settings().stringForKey(slotKey(kIndexIsUsedFormatKey, i)) != "1") continue;
        const auto field = [i](const char* key) { return settings().stringForKey(slotKey(key, i)); };
        // Checked again although restoreEditState did so, because a copy can disappear while the
        // question is on screen.
        if (!fileExists(field(kSlotEditingFTPFileKey))) continue;
        records.push_back({field(kSlotEditingServerAddressKey), field(kSlotEditingUserNameKey),
                           field(kSlotEditingUserPassKey), field(kSlotEditingProtocolKey), field(kSlotEditingPortKey),
                           field(kSlotEditingFTPFileKey), field(kSlotEditingFileNameKey), field(kSlotEditingInFolderKey),
                           field(kSlotEditingNameEncodingKey)});
    }
    for (const auto& record : records) {
        // The server passed here is the one saved before the loop. Read from the settings now, it
        // would be the previous record's, since the lines below overwrite that key.
        const ConnectProtocol protocol =
            restoredEditProtocol(record.protocol, record.server, record.user, server, savedIndex, recents);
        settings().setObject(record.server, kServerNameKey);
        settings().setObject(record.user, kUserNameKey);
        // Copied as stored, without decrypting it, unlike the phone's way, which needs the clear
        // text for the password field.
        settings().setObject(record.password, kUserPassKey);
        auto editor = fileViewerServices().makeEditFileView(record.copy);
        // A file without an editor is skipped and the loop goes on, so the login settings are
        // still restored after it.
        if (!editor || !editor->viewController()) continue;
        editor->setTextFileName(record.name);
        editor->setNameEncoding(std::strtoul(record.nameEncoding.c_str(), nullptr, 10));
        editor->setDirectoryOfTheFile(record.folder);
        editor->setEditingSavedFile(false);
        editor->setUploadProtocol(protocolName(protocol), record.port);
        appServices().showFtpFileTab(editor->viewController(), record.name, false);
    }
    appServices().fixTabIndexes();
    // Without these three lines the last reopened file's login would remain as the saved one.
    settings().setObject(server, kServerNameKey);
    settings().setObject(user, kUserNameKey);
    settings().setObject(pass, kUserPassKey);
}

// Runs when either question is cancelled. On the iPad it is enough to set the used flags to "0",
// since restoreEditState and restoreEditFiles test the flag before they read anything else of a
// slot. The phone has no such flag check, so its slot 0 is emptied field by field.
void ConnectV3::clearFileEditSettings() {
    if (iPAD) {
        int max = settings().integerForKey(kTabIndexMaxKey);
        for (int i = 0; i < max; ++i) settings().setObject("0", slotKey(kIndexIsUsedFormatKey, i));
    } else {
        // Both copies are deleted first because their paths are known only from the settings that
        // the following lines erase.
        deleteTemporaryCopy(settings().stringForKey(slotKey(kSlotEditingFTPFileKey, 0)));
        deleteTemporaryCopy(settings().stringForKey(kWasViewingFile));
        for (const char* key : kSlotRecordKeys) settings().setObject("", slotKey(key, 0));
        settings().setObject("", slotKey(kSlotEditingFTPFileKey, 0));
    }
    settings().setObject("", kWasViewingFile);
    appServices().cleanupDownloadedFiles();
}

}  // namespace tw
