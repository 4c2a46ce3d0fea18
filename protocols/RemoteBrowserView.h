#pragma once

#include <map>
#include <string>

#include "protocols/DirItemInfo.h"

namespace tw {

class FTPConnection;
class SFTPWrapper;

// What the FTP and SFTP engines ask of the remote browser, the folder list of a connection. The
// browser screen implements it; the engines reach it as the top screen of the FTP tab. Main
// thread only.
class RemoteBrowserView {
public:
    virtual ~RemoteBrowserView() = default;

    // The server folder the browser shows; empty before it showed any.
    virtual std::string currentWorkingDirectory() = 0;
    // A listing of folder: replaces both entry lists, sets the folder, sorts, reloads the table
    // and clears the selection.
    virtual void showListing(const DirItemList& entries, const std::string& folder) = 0;
    virtual void setLoadedDirectory(bool loaded) {}
    virtual void showDirToolbar() {}
    virtual void showWorkingToolbar() {}
    virtual void showWorkingTextToolbar() {}
    virtual void doButtonStates() {}
    // The file button at the right of the navigation bar: 3 removes it.
    virtual void showEditSaveButton(int kind, bool force) {}
    // The shown folder's entries by name (names are case-sensitive keys).
    virtual std::map<std::string, DirItemPtr> getFolderContentsDictionary() { return {}; }
    // Whether this browser shows the folders of that connection.
    virtual bool isServedBy(const FTPConnection& connection) { return false; }
    virtual bool isServedBy(const SFTPWrapper& connection) { return false; }
};

// The browser on top of the FTP tab (of the web tab's stack in the web-browser variant on a
// phone), or none when another screen is on top.
RemoteBrowserView* remoteBrowserOnTop();
// The browser on top when it shows that connection's folders, or none: a connection speaks only
// to its own browser, never to another connection's that stands on top.
RemoteBrowserView* remoteBrowserOnTopOf(const FTPConnection& connection);
RemoteBrowserView* remoteBrowserOnTopOf(const SFTPWrapper& connection);

}  // namespace tw
