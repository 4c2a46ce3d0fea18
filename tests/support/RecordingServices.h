#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIViewController.h"

namespace tw::test {

// A journal of calls as texts ("setProtocol FTPS"), safe from any thread.
class CallJournal {
public:
    void record(const std::string& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // recording.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Counts the calls that start with the prefix; rfind with position 0 compares at the start of
    // the text only. "done 10" therefore also counts "done 100 a.txt"; a longer prefix, up to the
    // space after the key, tells them apart.
    int count(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& c : calls_) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    // Mutable because the const readers lock it too. It is not recursive: a method that holds it
    // must not call another one of this class.
    mutable std::mutex mutex_;  // guards calls_
    std::vector<std::string> calls_;
};

// Stands in for the application delegate: records every service call and registers itself
// while alive.
class RecordingAppServices : public AppServices, public CallJournal {
public:
    RecordingAppServices() { setAppServices(this); }
    // Passes nullptr without checking which instance is registered, so the lifetimes of two such
    // objects should not overlap.
    ~RecordingAppServices() override { setAppServices(nullptr); }

    void setProtocol(const std::string& p) override { record("setProtocol " + p); }
    void showErrorForTopFtpTab(const std::string& page) override { record("showErrorForTopFtpTab " + page); }
    void showErrorForTopSavedFilesTab(const std::string& page) override {
        record("showErrorForTopSavedFilesTab " + page);
    }
    // The controller and the flag are left out of the text, so a test sees only the name here.
    void showFtpFileTab(platform::UIViewController*, const std::string& name, bool) override {
        record("showFtpFileTab " + name);
    }
    void fixTabIndexes() override { record("fixTabIndexes"); }
    void fixEditViewersColorScheme() override { record("fixEditViewersColorScheme"); }
    void playMediaFile(const std::string& path, bool cleanup) override {
        // The suffix is there only when cleanup is true, so a count by the path alone takes in
        // both kinds of call.
        record("playMediaFile " + path + (cleanup ? " cleanup" : ""));
    }
    void activeTransfer() override { record("activeTransfer"); }
    void finishedTransfer() override { record("finishedTransfer"); }
    void serverIsActive() override { record("serverIsActive"); }
    void incrementBadLogins() override { record("incrementBadLogins"); }
    void startWebServer() override { record("startWebServer"); }
    void stopWebServer() override { record("stopWebServer"); }
    void importURL(const std::string& url) override { record("importURL " + url); }
    void badgeSkylark(const std::string& text) override { record("badgeSkylark " + text); }
    // Kept as a value instead of a journal line: the optional keeps "no badge" apart from an empty
    // text, and only the latest one remains.
    void badgeSavedFiles(const std::optional<std::string>& badge) override { savedFilesBadge = badge; }
    bool allowLandscapeView() override { return allowLandscape; }
    void cancelFileViewTab(platform::UIViewController*) override { record("cancelFileViewTab"); }
    void clickedSplitViewResize() override { record("clickedSplitViewResize"); }
    MyRevealViewController* navigationController() override { return ftpTab; }
    platform::UINavigationController* navigationControllerFiles() override { return filesNavigation; }
    FTPConnection* ftpConnection() override { return ftp; }
    // Goes to a field of its own: ftpConnection() goes on answering with ftp, so a test can
    // compare what was given with what was handed over.
    void setFtpConnection(FTPConnection* connection) override { publishedFtp = connection; }
    SFTPWrapper* sftpConnection() override { return sftp; }
    BatchListView* batchView() override {
        ++batchViewAsked;
        return queue;
    }
    void showSavedFileTab(platform::UIViewController*, const std::string& name) override {
        record("showSavedFileTab " + name);
    }
    void showNoAnimationSavedFileTab(platform::UIViewController*, const std::string& name) override {
        record("showNoAnimationSavedFileTab " + name);
    }
    // Answers that nothing is unsaved, whatever pathInEditor says; code that asks takes its path
    // for a file without pending edits.
    bool editingThisFileUnsaved(const std::string& path) override {
        record("editingThisFileUnsaved " + path);
        return false;
    }
    void editingThisFileForceSave(const std::string& path) override { record("editingThisFileForceSave " + path); }
    // An exact comparison of texts: another spelling of the same path does not match.
    bool isFileInEditor(const std::string& path) override {
        record("isFileInEditor " + path);
        return path == pathInEditor;
    }

    bool allowLandscape = false;
    // The pointers from here on are not owned; the test keeps their objects alive for as long as
    // the code may ask for them.
    MyRevealViewController* ftpTab = nullptr;  // the FTP tab's stack, when a test gives one
    platform::UINavigationController* filesNavigation = nullptr;  // the Saved Files tab's stack, when given
    FTPConnection* ftp = nullptr;   // the shell's FTP connection, when a test gives one
    FTPConnection* publishedFtp = nullptr;  // what the connect screen handed to the shell last
    SFTPWrapper* sftp = nullptr;    // the shell's SFTP connection object, when a test gives one
    BatchListView* queue = nullptr;            // the transfer queue, when a test gives one
    std::string pathInEditor;                  // the Saved File an editor tab has open
    std::optional<std::string> savedFilesBadge;  // as the Saved Files tab shows it
    std::atomic<int> batchViewAsked{0};        // Saved Files asks once per listing
};

// Notes the request to load the folder again and does nothing more, so no listing changes because
// of it.
class RecordingLocalFileServices : public LocalFileServices, public CallJournal {
public:
    RecordingLocalFileServices() { setLocalFileServices(this); }
    ~RecordingLocalFileServices() override { setLocalFileServices(nullptr); }
    // The recorded text is shorter than the method's name; a count has to look for
    // "loadFolderData".
    void loadFolderDataOfTopSavedFiles() override { record("loadFolderData"); }
};

// The editors and viewers made here write into this one journal, without saying which of them is
// speaking. The line for making one ("edit ...", "viewer ...") is recorded before the object
// exists, so its set-up lines come after it.
class RecordingFileViewerServices : public FileViewerServices, public CallJournal {
public:
    RecordingFileViewerServices() { setFileViewerServices(this); }
    ~RecordingFileViewerServices() override { setFileViewerServices(nullptr); }
    void openURL(const std::string& text) override { record("openURL " + text); }

    // The editor and viewer record how their openers set them up.
    class Editor : public EditFileViewHandle {
    public:
        // Holds a reference to the services object, which must outlive the editor although openers
        // share ownership of the editor.
        Editor(RecordingFileViewerServices& journal) : journal_(journal) {}
        // A bare pointer to a screen the editor owns: it is valid only while the editor or another
        // owner of the screen lives.
        platform::UIViewController* viewController() override { return screen_.get(); }
        void setFReadOnly(bool readOnly) override { journal_.record(std::string("readOnly ") + (readOnly ? "1" : "0")); }
        // The name is kept as well as recorded, because textFileName() has to give it back.
        void setTextFileName(const std::string& name) override {
            name_ = name;
            journal_.record("name " + name);
        }
        void setDirectoryOfTheFile(const std::string& folder) override { journal_.record("folder " + folder); }
        void setEditingSavedFilePath(const std::string& path) override { journal_.record("saved " + path); }
        // "savedFile 1" also starts with "saved", so a count of the paths set by
        // setEditingSavedFilePath needs the prefix "saved " with its space.
        void setEditingSavedFile(bool saved) override { journal_.record(std::string("savedFile ") + (saved ? "1" : "0")); }
        void setUploadProtocol(const std::string& protocol, const std::string& port) override {
            journal_.record("upload " + protocol + " " + port);
        }
        std::string textFileName() override { return name_; }

    private:
        RecordingFileViewerServices& journal_;
        std::shared_ptr<platform::UIViewController> screen_ = std::make_shared<platform::UIViewController>();
        std::string name_;
    };
    std::shared_ptr<EditFileViewHandle> makeEditFileView(const std::string& path) override {
        record("edit " + path);
        return std::make_shared<Editor>(*this);
    }
    // The date is not recorded; a test cannot check it through the journal.
    std::shared_ptr<platform::UIViewController> makeImageEditorView(const std::string& path,
                                                                    const std::string& date) override {
        record("image editor " + path);
        // The two settings are read at this very moment, since a later change would hide whether
        // the opener had written them before it made the editor.
        auto& settings = platform::UserDefaults::standard();
        crashMarkersAtImageEditor = settings.stringForKey(kImgEditEditingNowKey) + "," +
                                    settings.stringForKey(kImgEditEditingSizeKey);
        return std::make_shared<platform::UIViewController>();
    }
    std::shared_ptr<platform::UIViewController> makeWebDocumentViewController(const std::string& name,
                                                                              const std::string& path) override {
        record("document " + name + " " + path);
        return std::make_shared<platform::UIViewController>();
    }

    // The viewer as Saved Files sets it up.
    class Viewer : public WebDocumentViewHandle {
    public:
        Viewer(RecordingFileViewerServices& journal) : journal_(journal) {}
        std::shared_ptr<platform::UIViewController> viewController() override { return screen_; }
        void setEditingSavedFile(bool saved) override { journal_.record(std::string("savedFile ") + (saved ? "1" : "0")); }
        // Joins the names with commas: a.png and b.png give "pictures a.png,b.png", and an empty
        // list gives "pictures " with nothing after the space.
        void setLocalFileArray(const std::vector<std::string>& names) override {
            std::string list;
            for (const auto& n : names) list += (list.empty() ? "" : ",") + n;
            journal_.record("pictures " + list);
        }
        // The prefix "picture" also matches the "pictures ..." line; "picture " with the space
        // finds the index alone.
        void setLocalFileArrayIndex(int index) override { journal_.record("picture " + std::to_string(index)); }
        void setCleanupWhenDone(bool cleanup) override { journal_.record(std::string("cleanup ") + (cleanup ? "1" : "0")); }
        void setHideSaveButton(bool hide) override { journal_.record(std::string("hideSave ") + (hide ? "1" : "0")); }
        // Stored in the services object, not in the viewer, so a test can call it after the viewer
        // is gone. It leaves no journal line.
        void setNextDataSource(std::function<std::string(int)> source) override { journal_.nextDataSource = source; }

    private:
        RecordingFileViewerServices& journal_;
        std::shared_ptr<platform::UIViewController> screen_ = std::make_shared<platform::UIViewController>();
    };
    // Does not reset nextDataSource: a viewer whose opener sets none leaves the earlier viewer's
    // source in place.
    std::shared_ptr<WebDocumentViewHandle> makeWebDocumentView(const std::string& name, const std::string& path) override {
        record("viewer " + name + " " + path);
        return std::make_shared<Viewer>(*this);
    }
    std::function<std::string(int)> nextDataSource;  // the last viewer's, when its opener set one
    // "ImgEdit-EditingNow,ImgEdit-EditingSize" as they were when the last image editor was made.
    std::string crashMarkersAtImageEditor;
};

// Stands in for the transfer queue: records the jobs the engines register ("add 30 name folder
// sftp local"), their progress and ends ("done 42 name"), and answers with keys from 100 on.
// queuedName is a name the queue already holds a job for.
class RecordingTransferQueue : public TransferQueueServices, public CallJournal {
public:
    RecordingTransferQueue() { setTransferQueueServices(this); }
    ~RecordingTransferQueue() override { setTransferQueueServices(nullptr); }
    // Matches by name alone; the other arguments play no part. The hook runs before the
    // comparison, so a queuedName it sets already counts for this answer. The 99 lies below the
    // first key handed out (100), so it cannot be mistaken for a job added here.
    int alreadyExists(TransferAction action, const std::string& name, const std::string&, int64_t, const std::string&,
                      int, const std::string&, const std::string&) override {
        if (onAlreadyExists) onAlreadyExists();
        return name == queuedName ? 99 : -1;
    }
    // The action is written as its number, and the size and the two flags are among the arguments
    // left out. Keys rise by one, 100 and then 101; the atomic keeps them distinct between
    // threads, but recording and numbering are separate steps, so concurrent calls may stand in
    // the journal in another order than their keys.
    int addBatchItemAction(TransferAction action, const std::string& name, const std::string& path, int64_t,
                           const std::string&, int, const std::string&, const std::string&,
                           const std::string& protocol, const std::string& local, bool, bool) override {
        record("add " + std::to_string(static_cast<int>(action)) + " " + name + " " + path + " " + protocol + " " +
               local);
        return nextKey++;
    }
    // Every key gets an action, even one that was never handed out. With skipWhenSameSizeKey at
    // its default of -1, no key from 100 on matches, and the answer is Upload.
    std::optional<TransferAction> actionForBatchItemPK(int pk) override {
        return pk == skipWhenSameSizeKey ? TransferAction::UploadUnlessSameSize : TransferAction::Upload;
    }
    // Progress is counted rather than recorded, over all jobs together. The bytes are stored
    // before the count rises, so a thread that sees the new count also sees these bytes or later
    // ones.
    void updateBatchItemObject(int pk, float, int64_t bytes) override {
        lastProgressBytes = bytes;
        ++progressReports;
    }
    void updateFileSizeBatchItemObject(int pk, int64_t bytes) override {
        record("size " + std::to_string(pk) + " " + std::to_string(bytes));
    }
    void serverVersionBatchItemObject(int pk, const std::string& version) override {
        record("version " + std::to_string(pk) + " " + version);
    }
    void abortBatchItemObject(int pk) override { record("abort " + std::to_string(pk)); }
    // An empty name leaves no trailing space: "done 100" as against "done 100 a.txt".
    void doneBatchItemObject(int pk, const std::string& name) override {
        record("done " + std::to_string(pk) + (name.empty() ? "" : " " + name));
    }
    std::vector<std::string> localFilesOfQueuedJobs() override { return jobFiles; }
    std::vector<std::string> sourcesOfQueuedUploads() override { return uploadSources; }
    // Leaves no journal line; batchItemMadeBackup() is how it shows. Reporting the same job twice
    // changes nothing, since the keys form a set.
    void batchItemMakesBackup(int pk) override {
        std::lock_guard lock(backupsMutex_);
        backups_.insert(pk);
    }
    bool batchItemMadeBackup(int pk) override {
        std::lock_guard lock(backupsMutex_);
        return backups_.count(pk) > 0;
    }

    // Returned as copies without a lock, so a test fills both lists before an engine can ask for
    // them.
    std::vector<std::string> jobFiles;       // the local files the queued jobs need
    std::vector<std::string> uploadSources;  // the local files the queued uploads are still to send

    std::string queuedName;
    std::function<void()> onAlreadyExists;  // runs as an engine asks (the engine's thread)
    int skipWhenSameSizeKey = -1;  // the job that answers action 10
    std::atomic<int> nextKey{100};
    std::atomic<int64_t> lastProgressBytes{0};
    std::atomic<int> progressReports{0};

private:
    // Guards backups_; the journal's own mutex is private to CallJournal and cannot serve here.
    std::mutex backupsMutex_;
    std::set<int> backups_;  // the jobs that moved the server's file to its backup name
};

}  // namespace tw::test
