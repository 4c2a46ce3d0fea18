/*
 * Relays loopback TCP connections to a target port on one thread, which alone works on the open
 * pairs until the destructor has joined it. Each round of run() applies a pending cut, builds a
 * fresh poll list, takes at most one new client and copies what is ready in both directions. A
 * hold leaves the server's bytes unread, so they wait in its socket. Other threads steer the loop
 * through atomics, mutex-guarded state and a byte in the wake pipe that ends a running poll early.
 */
#include "support/TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tw::test {

namespace {

int connectLocal(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies what is ready from one side to the other: the bytes copied, or -1 when either side ended.
// seen: what passed is appended to it.
ssize_t pass(int from, int to, std::string* seen = nullptr) {
    char bytes[16384];
    const ssize_t n = ::read(from, bytes, sizeof bytes);
    if (n <= 0) return -1;
    if (seen) seen->append(bytes, static_cast<size_t>(n));
    // write may take fewer bytes than offered: if 10000 of 16384 go out, the next turn starts at
    // offset 10000 with 6384 left.
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to, bytes + done, static_cast<size_t>(n - done));
        if (w <= 0) return -1;
        done += w;
    }
    return n;
}

}  // namespace

TcpRelay::TcpRelay(int targetPort, const char* address, int listenPort) : target_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(listenPort));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 8) == 0) {
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    // poll skips negative descriptors, so without a pipe the loop still runs and notices requests
    // at its 200 ms time-out.
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay() {
    stop_ = true;
    if (wake_[1] >= 0 && ::write(wake_[1], "x", 1) < 0) {}
    // The join must come before the closing: run() uses pairs_ and the descriptors without a lock.
    thread_.join();
    for (const Pair& p : pairs_) {
        ::close(p.client);
        ::close(p.server);
    }
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TcpRelay::hold() { holding_ = true; }

void TcpRelay::holdPast(int64_t bytes) { holdPast_ = bytes; }

void TcpRelay::holdWhen(std::function<bool()> condition) {
    std::lock_guard lock(holdMutex_);
    holdWhen_ = std::move(condition);
}

bool TcpRelay::holds(const Pair& p) {
    if (holding_) return true;
    const int64_t past = holdPast_;
    // Checked before a read, so the limit can be overshot by one chunk: with a limit of 100000, a
    // connection at 98304 may still pass 16384 more and is held at 114688.
    if (past >= 0 && p.fromServer >= past) {
        heldPast_ = true;
        return true;
    }
    // The condition runs with holdMutex_ locked, so it must not call holdWhen() or release(),
    // which lock it too.
    std::lock_guard lock(holdMutex_);
    if (!holdWhen_ || !holdWhen_()) return false;
    // Once true, the condition is dropped and holding_ keeps the hold, even if the condition would
    // turn false again.
    holdWhen_ = nullptr;
    holding_ = true;
    return true;
}

std::vector<std::string> TcpRelay::openings() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const std::string& bytes : openings_) lines.push_back(bytes.substr(0, bytes.find_first_of("\r\n")));
    return lines;
}

void TcpRelay::release() {
    {
        // The condition goes first: holds() sets holding_ under this same lock, so it cannot set
        // it again from the old condition after the line below clears it.
        std::lock_guard lock(holdMutex_);
        holdWhen_ = nullptr;
    }
    holding_ = false;
    holdPast_ = -1;
    heldPast_ = false;
    if (::write(wake_[1], "x", 1) < 0) {}
}

void TcpRelay::cut() {
    cutAsked_ = true;
    if (::write(wake_[1], "x", 1) < 0) {}
}

void TcpRelay::run() {
    while (!stop_) {
        // The exchange uses the request up, so connections taken later are not cut by it.
        if (cutAsked_.exchange(false)) {
            for (const Pair& p : pairs_) {
                ::close(p.client);
                ::close(p.server);
                ++ended_;
            }
            pairs_.clear();
        }
        std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (const Pair& p : pairs_) {
            const bool held = holds(p);
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, static_cast<short>(held ? 0 : POLLIN), 0});
        }
        if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
        // Counted before the accept below, because a pair added there has no slots in fds; pair i
        // has slots 2 + 2i and 3 + 2i.
        const std::size_t polled = pairs_.size();
        if (fds[1].revents) {
            char drain[64];
            if (::read(wake_[0], drain, sizeof drain) < 0) {}
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                const int server = connectLocal(target_);
                ++accepted_;
                if (server < 0) {
                    ::close(client);
                    ++ended_;
                } else {
                    std::lock_guard lock(mutex_);
                    pairs_.push_back({client, server, 0, openings_.size()});
                    openings_.emplace_back();
                }
            }
        }
        // New pairs go in front of the survivors, so A, B and a new C become C, A, B. That is why
        // a pair finds its opening by index and not by position.
        std::vector<Pair> open(pairs_.begin() + static_cast<std::ptrdiff_t>(polled), pairs_.end());
        for (std::size_t i = 0; i < polled; ++i) {
            Pair p = pairs_[i];
            const short fromClient = fds[2 + 2 * i].revents, fromServer = fds[3 + 2 * i].revents;
            bool alive = true;
            if (fromClient) {
                std::string seen;
                alive = pass(p.client, p.server, &seen) >= 0;
                std::lock_guard lock(mutex_);
                std::string& opening = openings_[p.index];
                if (opening.find('\n') == std::string::npos && opening.size() < 256)
                    opening.append(seen, 0, 256 - opening.size());
            }
            // A hold that began while poll waited keeps back what arrived meanwhile.
            if (alive && fromServer && !((fromServer & POLLIN) && holds(p))) {
                const ssize_t n = pass(p.server, p.client);
                alive = n >= 0;
                p.fromServer += alive ? n : 0;
            }
            if (alive) {
                open.push_back(p);
            } else {
                ::close(p.client);
                ::close(p.server);
                ++ended_;
            }
        }
        pairs_ = std::move(open);
    }
}

}  // namespace tw::test
