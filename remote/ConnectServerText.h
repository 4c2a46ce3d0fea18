#pragma once

#include <string>
#include <vector>

#include "remote/RecentConnections.h"

namespace tw {

// The protocol index of the connect screen's control, as stored under "ProtocolType".
enum class ConnectProtocol : int { ftp = 0, ftps = 1, sftp = 2 };

// What the connect action makes of the server text: a scheme prefix chooses the protocol and is
// cut off, a port of 21, 22 or 990 may switch it. A user part ("user@host") is refused.
struct ConnectServerText {
    bool refused = false;        // holds "@"
    std::string saved;           // the text after the scheme, as typed: the field and "ServerAddress"
    std::string server;          // trimmed: what the engine connects to
    ConnectProtocol protocol = ConnectProtocol::ftp;
    bool sftp() const { return protocol == ConnectProtocol::sftp; }
    // The browser's first title: the text from its first "/" on, "" without one.
    std::string title() const;
};

ConnectServerText parseConnectServerText(const std::string& text, ConnectProtocol chosen);

// The FTP tab's title for what the connect action makes of the text: "FTP", "FTPS" or "SFTP".
// FTP on port 990 reads "FTPS": the engine runs implicit TLS there whatever was chosen.
const char* protocolTabTitle(const ConnectServerText& target);

// Spaces and tabs off both ends (the connect form's fields).
std::string trimSpacesAndTabs(const std::string& text);

// "ftp", "ftps", "sftp" and back; anything else reads as FTP.
const char* protocolName(ConnectProtocol protocol);
ConnectProtocol protocolFromName(const std::string& name);

// The protocol an edit restored from its record uploads with. A recorded "ftp", "ftps" or "sftp"
// wins; without one, the saved connect fields' protocol when they hold the record's server, else
// the newest recent connection to that server and user, else the saved fields' protocol; the
// record's server text (a scheme, port 22 or 990) overrides as the connect action would.
ConnectProtocol restoredEditProtocol(const std::string& recorded, const std::string& recordServer,
                                     const std::string& recordUser, const std::string& savedServer,
                                     int savedProtocolIndex, const std::vector<RecentConnection>& recents);
// The same with the saved fields and recent connections of this installation. Main thread.
ConnectProtocol restoredEditProtocol(const std::string& recorded, const std::string& recordServer,
                                     const std::string& recordUser);

}  // namespace tw
