#pragma once

namespace tw {

// The FTP engine's intervals in seconds. Tests that run against real servers shrink them
// instead of waiting.
struct FTPTiming {
    double connect = 20;
    double connectNoAdvancedFeatures = 45;
    double welcome = 10;      // a welcome whose last line never comes
    double idle = 300;
    double dataConnect = 20;  // a data connection that does not open: the operation fails
    double sslKick = 3;       // fallback when the TLS handshake reports nothing
    double pbsz = 20;
    double batchAbort = 0.5;
    // Login bytes without a line end: how long to wait for the rest before taking them as they are.
    double unterminatedLine = 0.5;
    // An upload's last bytes still in the kernel: how often its progress looks how far the server is.
    double uploadTailPoll = 0.2;
};

}  // namespace tw
