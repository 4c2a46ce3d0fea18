#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tw {

class DirViewer;
class FTPConnection;
class SFTPWrapper;

// Installs on the browser's FTP connection what the engine asks of the screens: its alerts
// (answers go back to the engine), the FTP tab's navigation after an answer, the progress text
// and mark of the browser on top, and whether the connect screen (the FTP tab's root) is on top.
// Also installs the SFTP "Saved File Exists" question. The connect action calls it once per
// connection object.
void installBrowserScreenHooks(const std::shared_ptr<FTPConnection>& connection);
void installSFTPScreenHooks();

// Who the browser's FTP engine logs in as, and where it starts.
struct FTPLogin {
    std::string server;  // host[:port][/folder]
    std::string user, password;
    bool warnIfNoSSL = false;
    bool skipSSL = true;
    std::string folder;  // listed first; "" for the server's own
    // FTPListedNames::kListedUTF8: the folder (and listedName in it) came from a UTF-8 listing of an
    // earlier run (a continued edit's record) and goes back in the bytes it was listed in.
    unsigned long listedEncoding = 0;
    std::string listedName{};  // "{}": callers without a recorded folder may leave it out
};

// Starts the browser's FTP engine, for the connect screen and for an ftp link alike: made by
// `make` when there is none yet (the maker installs its hooks), else made ready again; filled in
// on the engine's own thread, it connects, logs in and lists, and becomes the application's FTP
// connection.
FTPConnection& startBrowserFTPConnection(std::shared_ptr<FTPConnection>& connection,
                                         const std::function<std::shared_ptr<FTPConnection>()>& make,
                                         const FTPLogin& login);

// The root browser of a connection: titled, marked as the connection's first folder, showing
// the status text, and pushed on the FTP tab. The FTP engine's first listing fills it; an SFTP
// browser is filled by the listing its creator asks for (or by clickRefresh).
std::shared_ptr<DirViewer> pushRootBrowser(const std::shared_ptr<FTPConnection>& connection, const std::string& title,
                                           const std::string& statusText);
std::shared_ptr<DirViewer> pushRootBrowser(const std::shared_ptr<SFTPWrapper>& connection, const std::string& title,
                                           const std::string& statusText);

}  // namespace tw
