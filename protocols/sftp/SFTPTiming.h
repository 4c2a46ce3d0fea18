#pragma once

namespace tw {

// The SSH client's time-outs in seconds. Tests against the real server shrink them instead of
// waiting.
struct SFTPTiming {
    double connect = 12;  // reaching the server and the key exchange
    double idle = 60;     // every later wait for the server's answer
};

}  // namespace tw
