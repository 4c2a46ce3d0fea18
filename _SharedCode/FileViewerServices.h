#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw {

namespace platform {
class UIViewController;
}

// The text editor as its openers configure it.
class EditFileViewHandle {
public:
    virtual ~EditFileViewHandle() = default;
    virtual platform::UIViewController* viewController() = 0;
    virtual void setFReadOnly(bool readOnly) {}
    virtual void setTextFileName(const std::string& name) {}
    virtual void setDirectoryOfTheFile(const std::string& folder) {}
    virtual void setEditingSavedFilePath(const std::string& path) {}
    virtual void setEditingSavedFile(bool saved) {}
    // How the file's saves go back: the protocol ("ftp", "ftps" or "sftp") and port of the login
    // that brought it, taken when the editor is made (a restored editor's: its record's). The
    // editor keeps no connection: the browser's is reused or let go after it opens.
    virtual void setUploadProtocol(const std::string& protocol, const std::string& port) {}
    // How the server's listing brought the file's name (FTPListedNames::kListedUTF8, or 0).
    virtual void setNameEncoding(unsigned long encoding) {}
    virtual std::string textFileName() { return {}; }
    virtual void saveEditState() {}
};

// The document viewer as the Saved Files screen configures it.
class WebDocumentViewHandle {
public:
    virtual ~WebDocumentViewHandle() = default;
    virtual std::shared_ptr<platform::UIViewController> viewController() = 0;
    virtual void setEditingSavedFile(bool saved) {}
    // The pictures of the shown list, by name, and this one's place among them, to page through.
    virtual void setLocalFileArray(const std::vector<std::string>& names) {}
    virtual void setLocalFileArrayIndex(int index) {}
    // The viewer deletes the shown file when it closes; the phone's Save button is hidden.
    virtual void setCleanupWhenDone(bool cleanup) {}
    virtual void setHideSaveButton(bool hide) {}
    // Pictures made on demand while stepping: the steps' numbers, and the source that makes a
    // step's file (off the main thread) and answers its path, "" when it cannot.
    virtual void setDataIndexArray(const std::vector<int>& steps) {}
    virtual void setNextDataSource(std::function<std::string(int step)> source) {}
};

// What the lower subsystems ask of the editors and viewers.
class FileViewerServices {
public:
    virtual ~FileViewerServices() = default;

    // The text editor on a local file ("EditFileView" interface); none until the editors exist.
    virtual std::shared_ptr<EditFileViewHandle> makeEditFileView(const std::string& path) { return nullptr; }
    // The document viewer ("WebDocumentView" interface) on a file name and local path.
    virtual std::shared_ptr<platform::UIViewController> makeWebDocumentViewController(const std::string& fileName,
                                                                                      const std::string& filePath) {
        return nullptr;
    }
    // The same viewer with the Saved Files settings; none when there is no viewer.
    virtual std::shared_ptr<WebDocumentViewHandle> makeWebDocumentView(const std::string& fileName,
                                                                       const std::string& filePath);
    // The image editor on a local picture: the picture's full path and its entry's date text;
    // none until the image editor exists. Its openers write the crash markers around the call.
    virtual std::shared_ptr<platform::UIViewController> makeImageEditorView(const std::string& path,
                                                                            const std::string& date) {
        return nullptr;
    }
    // The web preview tab.
    virtual void openURL(const std::string& text) {}
    virtual std::string getURL() { return {}; }
};

FileViewerServices& fileViewerServices();
void setFileViewerServices(FileViewerServices* services);

}  // namespace tw
