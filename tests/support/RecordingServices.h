#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/LocalFileServices.h"

namespace tw::test {

// A journal of calls as texts ("setProtocol FTPS"), safe from any thread.
class CallJournal {
public:
    void record(const std::string& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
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
    mutable std::mutex mutex_;  // guards calls_
    std::vector<std::string> calls_;
};

// Stands in for the application delegate: records every service call and registers itself
// while alive.
class RecordingAppServices : public AppServices, public CallJournal {
public:
    RecordingAppServices() { setAppServices(this); }
    ~RecordingAppServices() override { setAppServices(nullptr); }

    void setProtocol(const std::string& p) override { record("setProtocol " + p); }
    void showErrorForTopFtpTab(const std::string& page) override { record("showErrorForTopFtpTab " + page); }
    void showFtpFileTab(platform::UIViewController*, const std::string& name, bool) override {
        record("showFtpFileTab " + name);
    }
    void fixTabIndexes() override { record("fixTabIndexes"); }
    void playMediaFile(const std::string& path, bool cleanup) override {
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
    bool allowLandscapeView() override { return allowLandscape; }

    bool allowLandscape = false;
};

class RecordingLocalFileServices : public LocalFileServices, public CallJournal {
public:
    RecordingLocalFileServices() { setLocalFileServices(this); }
    ~RecordingLocalFileServices() override { setLocalFileServices(nullptr); }
    void loadFolderDataOfTopSavedFiles() override { record("loadFolderData"); }
};

class RecordingFileViewerServices : public FileViewerServices, public CallJournal {
public:
    RecordingFileViewerServices() { setFileViewerServices(this); }
    ~RecordingFileViewerServices() override { setFileViewerServices(nullptr); }
    void openURL(const std::string& text) override { record("openURL " + text); }
};

}  // namespace tw::test
