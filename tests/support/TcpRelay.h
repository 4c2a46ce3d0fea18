#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

// A relay on loopback in front of a real server, for the moments a test must choose: the
// server's bytes held back until release(), or every relayed connection cut as a server that
// goes away would. One thread of poll(); every wait is bounded, so it ends with its owner.
class TcpRelay {
public:
    // Listens on address (any loopback address: a second "host" for the same server), on a free
    // port or on listenPort; port stays 0 when that one cannot be had.
    explicit TcpRelay(int targetPort, const char* address = "127.0.0.1", int listenPort = 0);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    void hold();     // what the server sends waits in the relay
    // What a server sends on one connection past its first `bytes` waits in the relay: a long
    // transfer stays under way while short exchanges on the other connections go on.
    void holdPast(int64_t bytes);
    // What the server sends waits in the relay from the moment condition holds, checked on the
    // relay's thread before each of the server's bytes pass: a hold on the server's own state (a
    // file gone) keeps back the answer to the request that changed it.
    void holdWhen(std::function<bool()> condition);
    // hold(), holdWhen's condition came true, or a connection reached holdPast's bytes
    bool holding() const { return holding_ || heldPast_; }
    void release();  // and goes on from now (every hold)
    void cut();      // every connection relayed so far ends, on both sides
    // Connections taken, and of those ended (by either side or by cut()).
    int accepted() const { return accepted_; }
    int ended() const { return ended_; }
    // The first line each client sent (without its line end, at most 256 bytes), in the order they
    // connected: "AUTH TLS" or a command in the clear.
    std::vector<std::string> openings() const;

    int port = 0;

private:
    struct Pair {
        int client = -1, server = -1;
        int64_t fromServer = 0;  // bytes relayed from the server
        std::size_t index = 0;   // in openings_
    };
    void run();
    bool holds(const Pair& p);  // the relay's thread

    int target_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> holding_{false};
    std::atomic<int64_t> holdPast_{-1};  // -1: no such hold
    std::atomic<bool> heldPast_{false};
    std::atomic<bool> cutAsked_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> ended_{0};
    std::vector<Pair> pairs_;  // the relay's thread only
    mutable std::mutex mutex_;  // guards openings_
    std::vector<std::string> openings_;
    std::mutex holdMutex_;  // guards holdWhen_
    std::function<bool()> holdWhen_;
    std::thread thread_;
};

}  // namespace tw::test
