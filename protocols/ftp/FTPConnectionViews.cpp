#include <sys/stat.h>

#include <filesystem>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "protocols/DownloadViewer.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/RemoteBrowserView.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;

std::atomic<bool> FTPConnection::overwritePromptShowing_{false};

namespace {

// A screen the engine opened: a file tab on the tablet, pushed on the FTP tab on the phone.
// Answers whether it was pushed.
bool presentFileScreen(const std::shared_ptr<platform::UIViewController>& screen, const std::string& name) {
    if (!screen) return false;
    if (isiPad()) {
        appServices().showFtpFileTab(screen.get(), name, true);
        return false;
    }
    if (auto* nav = appServices().navigationController()) {
        nav->pushViewController(screen, true);
        return true;
    }
    return false;
}

void networkIndicator(bool on) { platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(on); }

// This connection's browser showing folder gets its folder toolbar back (main thread).
void showOperationDone(FTPConnection& self, const std::string& folder) {
    RemoteBrowserView* browser = remoteBrowserOnTopOf(self);
    if (!browser || browser->currentWorkingDirectory() != folder) return;
    self.showToolbarAfterOperation(*browser);
}

}  // namespace

void FTPConnection::onMain(std::function<void(FTPConnection&)> fn) {
    platform::RunLoop::main().post([self = self_, hold = loopHold_.load(), fn = std::move(fn)] {
        if (*self && (*self)->screensHold_ == hold) fn(**self);
    });
}

void FTPConnection::reloadDirectoryViewIfNeeded() {
    onMain([folder = cwd_](FTPConnection& self) {
        RemoteBrowserView* browser = remoteBrowserOnTopOf(self);
        if (!browser) return;
        if (browser->currentWorkingDirectory() == folder) {
            self.changeDirectory(folder);
            browser->showWorkingTextToolbar();
        } else {
            self.showToolbarAfterOperation(*browser);
        }
    });
}

void FTPConnection::operationDoneUpdateView() {
    onMain([folder = cwd_](FTPConnection& self) { showOperationDone(self, folder); });
}

void FTPConnection::browserToolbarBack() {
    onMain([](FTPConnection& self) {
        // Another connection's browser may be on top: what this one ended is not its business.
        if (RemoteBrowserView* browser = remoteBrowserOnTopOf(self)) self.showToolbarAfterOperation(*browser);
    });
}

void FTPConnection::showToolbarAfterOperation(RemoteBrowserView& browser) {
    if (isAnythingInProgress()) {
        browser.showWorkingTextToolbar();
        return;
    }
    browser.showDirToolbar();
    browser.doButtonStates();
}

FTPConnection::EditorUpload FTPConnection::editorUpload() const {
    return {fSecureLogin ? "ftps" : "ftp", std::to_string(queueLogin().second)};
}

void FTPConnection::editPreviouslySavedFile(const EditorUpload& upload) {
    // The phone's edit record is the one the editor writes: slot 0.
    auto& settings = ftpSettings();
    auto slotKey = [](const char* format) { return composedSettingsKey(format, {"0"}); };
    const std::string path = settings.stringForKey(slotKey(kSlotEditingFTPFileKey));
    // The record is kept current while its editor is open: a later listing must not open a second.
    if (appServices().isFileInEditor(path)) return;
    // Only on the login the record names: another server's listing must not open it, and an
    // editor without a name would upload junk.
    const std::string name = settings.stringForKey(slotKey(kSlotEditingFileNameKey));
    const FTPServerAddress recorded = splitServerAddress(settings.stringForKey(slotKey(kSlotEditingServerAddressKey)));
    const std::string recordedPort = settings.stringForKey(slotKey(kSlotEditingPortKey));
    const auto [server, port] = queueLogin();
    if (name.empty() || settings.stringForKey(slotKey(kSlotEditingProtocolKey)) == "sftp" || recorded.host != server ||
        (recordedPort.empty() ? recorded.port : std::atoi(recordedPort.c_str())) != port ||
        settings.stringForKey(slotKey(kSlotEditingUserNameKey)) != loginUser)
        return;
    auto editor = fileViewerServices().makeEditFileView(path);
    if (!editor) {
        // A copy that cannot be read was told once; every later listing would tell it again. The
        // copy itself stays where it is.
        settings.setObject("", slotKey(kSlotEditingFTPFileKey));
        return;
    }
    if (!editor->viewController()) return;
    editor->setFReadOnly(loginUser.empty());
    // The login that reopens it: the record's server, port and user, checked above.
    editor->setUploadProtocol(upload.protocol, upload.port);
    editor->setTextFileName(name);
    editor->setNameEncoding(static_cast<unsigned long>(settings.integerForKey(slotKey(kSlotEditingNameEncodingKey))));
    editor->setDirectoryOfTheFile(settings.stringForKey(slotKey(kSlotEditingInFolderKey)));
    presentFileScreen(editor->viewController()->sharedSelf(), editor->textFileName());
}

// Queue messages

std::pair<std::string, int> FTPConnection::queueLogin() const {
    if (fIsConnected()) return {currentServerName_, currentPort};
    // Not connected yet: the address the connection will use.
    const FTPServerAddress address = splitServerAddress(serverAddress);
    return {address.host, address.port == 0 ? 21 : address.port};
}

void FTPConnection::registerDownloadJob() {
    const auto queue = transferQueueServices();
    const auto [server, port] = queueLogin();
    int pk = queue->alreadyExists(TransferAction::Download, fileToDownload_, fromFolderDownload, fileDownloadSize_,
                                 server, port, loginUser, loginPass);
    downloadJobWasNew_ = pk < 0;
    if (pk < 0)
        pk = queue->addListedBatchItemAction(listedNameEncoding(fromFolderDownload, fileToDownload_),
                                            TransferAction::Download, fileToDownload_, fromFolderDownload,
                                            fileDownloadSize_, server, port, loginUser, loginPass,
                                            fSecureLogin ? "ftps" : "ftp", destination_.localFolder.value_or(""),
                                            false, false);
    batchPK_ = pk;
}

// Reports that carry only values: posted as they are, so that none is lost when the connection
// goes before the main loop runs them.

void FTPConnection::updateBatchProgress(float fraction, int64_t bytes) {
    if (batchPK_ < 0) return;
    platform::RunLoop::main().post([pk = batchPK_.load(), fraction, bytes] {
        transferQueueServices()->updateBatchItemObject(pk, fraction, bytes);
    });
}

void FTPConnection::updateBatchFileSize(int64_t bytes) {
    if (batchPK_ < 0) return;
    platform::RunLoop::main().post(
        [pk = batchPK_.load(), bytes] { transferQueueServices()->updateFileSizeBatchItemObject(pk, bytes); });
}

void FTPConnection::reportQueuePartial(bool left) {
    if (batchPK_ < 0 || browserDownload_ || downloadTempPath_.empty()) return;
    int64_t size = -1, time = 0;
    struct stat st {};
    if (left && ::lstat(downloadTempPath_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<int64_t>(st.st_size);
        time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    platform::RunLoop::main().post([pk = batchPK_.load(), size, time] {
        transferQueueServices()->leftBatchItemObject(pk, size, time);
    });
}

void FTPConnection::reportQueueServerVersion(const std::string& version) {
    platform::RunLoop::main().post([pk = batchPK_.load(), version] {
        transferQueueServices()->serverVersionBatchItemObject(pk, version);
    });
}

void FTPConnection::doneBatchItem(const std::string& fileName) {
    if (batchPK_ >= 0) reportDoneToQueue(batchPK_, fileName);
}

void FTPConnection::reportDoneToQueue(int pk, const std::string& fileName) {
    platform::RunLoop::main().post([pk, fileName] { transferQueueServices()->doneBatchItemObject(pk, fileName); });
}

void FTPConnection::abortBatchItem(int pk) {
    platform::RunLoop::main().post([pk] { transferQueueServices()->abortBatchItemObject(pk); });
}

void FTPConnection::reportActiveTransfer() {
    platform::RunLoop::main().post([] { appServices().activeTransfer(); });  // keeps the device awake
}

void FTPConnection::reportFinishedTransfer() {
    platform::RunLoop::main().post([] { appServices().finishedTransfer(); });
}

void FTPConnection::checkDoneBatchDownload() {
    if (channel_.state() != FTPDataChannel::State::Done) return;
    // Not dropped by a disconnect that follows at once (the resign's): the queue must hear of it.
    loop().post([this, pk = batchPK_.load(), download = currentDownload()] {
        if (pk >= 0) reportDoneToQueue(pk, "");
        // Only now: the queue hears that the job is done before it could start it itself.
        endCurrentDownload(download);
    });
}

// "Saved File Exists"

bool FTPConnection::askIfSavedFileExists() {
    if (!downloadJobWasNew_ || ftpSettings().stringForKey(kOverwriteSavedFilesKey) != "0" ||
        !downloadGoesToSavedFiles(!justDownload) || downloadHead || downloadTail)
        return false;
    const std::string saved = getSavedFilesPath();
    std::error_code ec;
    if (saved.empty() || !fs::exists(saved, ec)) return false;
    std::string message = L("A file named \"%@\" already exists in the Saved Files tab.");
    message.replace(message.find("%@"), 2, myBetterFileName(fileToDownload_));
    std::vector<std::string> buttons{L("Cancel")};
    if (!justDownload) buttons.push_back(L("Keep File"));
    buttons.push_back(L("Replace"));
    buttons.push_back(L("Replace & Don't Ask Again"));
    overwritePromptShowing_ = true;
    becomeIdle();
    FTPAlert alert{FTPAlertKind::savedFileExists, L("Saved File Exists"), message, buttons};
    presentAlert(alert);
    return true;
}

void FTPConnection::savedFileExistsAnswered(int index) {
    overwritePromptShowing_ = false;
    // Without "Keep File" the buttons after Cancel move up by one.
    if (justDownload && index > 0) ++index;
    if (index == 0) {
        setCurrentDownload(std::nullopt);
        const int pk = batchPK_;
        if (pk >= 0) reportDoneToQueue(pk, "");
        operationDoneUpdateView();
        return;
    }
    downloadJobWasNew_ = false;  // asked once
    if (index == 1) replaceExisting = false;
    if (index == 3) ftpSettings().setObject("1", kOverwriteSavedFilesKey);
    // The question left the connection free: what was asked meanwhile may be under way.
    ask([this] { doDownload(); });
}

// After a download

void FTPConnection::doEditDownloadedFile(bool copied, const std::string& tempPath, const std::string& savedPath) {
    static const char* kMedia = ".mpg.mpeg.mp4.m4v.avi.qt.mov.3gp.flc..mp3.m4a.wav.aac.";
    static const char* kDocuments =
        ".gif.png.jpg.jpeg.tif.tiff.svg..pdf.doc.xls.ppt.docx.xlsx.pptx.rtf..key.pages.numbers..mp3.m4a.wav.aac..mpg."
        "mpeg.mp4.m4v.avi.qt.";
    struct Opened {
        std::string name, temp, saved, folder;
        bool copied, justDownload, readOnly;
        std::string listed;  // the name on the server: an edit is saved back into it
        unsigned long listedEncoding;
        EditorUpload upload;  // this login's, before a later one reuses the object
    } file{myBetterFileName(fileToDownload_), tempPath, savedPath, cwd_, copied, justDownload,
           downloadHead || downloadTail || loginUser.empty(), fileToDownload_,
           listedNameEncoding(cwd_, fileToDownload_), editorUpload()};
    onMain([file](FTPConnection& self) {
        networkIndicator(false);
        if (auto* browser = remoteBrowserOnTopOf(self)) browser->showEditSaveButton(3, false);
        if (file.justDownload) return showOperationDone(self, file.folder);
        bool pushed = false;
        switch (viewerForDownload(file.name, kMedia, kDocuments)) {
            case DownloadViewer::mediaPlayer:
                appServices().playMediaFile(file.temp, true);
                break;
            case DownloadViewer::documentViewer:
                pushed = presentFileScreen(fileViewerServices().makeWebDocumentViewController(file.name, file.temp),
                                           file.name);
                break;
            case DownloadViewer::textEditor:
                if (auto editor = fileViewerServices().makeEditFileView(file.temp); editor && editor->viewController()) {
                    editor->setFReadOnly(file.readOnly);
                    editor->setUploadProtocol(file.upload.protocol, file.upload.port);
                    editor->setTextFileName(file.listed);
                    editor->setNameEncoding(file.listedEncoding);
                    editor->setDirectoryOfTheFile(file.folder);
                    if (file.copied) editor->setEditingSavedFilePath(file.saved);
                    pushed = presentFileScreen(editor->viewController()->sharedSelf(), file.listed);
                }
                break;
        }
        if (!pushed) showOperationDone(self, file.folder);
    });
}

}  // namespace tw
