#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace tw {

// Keeps a MODE Z upload within what a server that inflates each network read at once can take.
// proftpd's mod_deflate reads at most 16 KiB of the stream at a time and inflates it, in one
// call, into a 128 KiB buffer; compressed bytes that do not fit are lost (the next read lands on
// top of them) and the file is cut with "invalid block type". So no 16 KiB of the stream, at any
// offset (a read starts wherever the previous one stopped; over TLS a read is one record), may
// stand for more than that room. The stream is a series of compressed chunks, each ending on a
// sync flush; a chunk of very compressible data is preceded by empty stored blocks, which
// inflate to nothing, until the reads around it hold few enough chunks.
// It also maps how much of the stream the server has taken back to the source bytes it holds.
class ModeZWindowGuard {
public:
    static constexpr int64_t kReadBytes = 16384;
    // What one read may inflate to: the server's 131072-byte buffer less a margin.
    static constexpr int64_t kInflateRoom = 126976;

    void reset();
    // Bytes of padding to put before the next chunk, of `source` bytes compressed to `wire`
    // bytes (a multiple of the 5-byte empty stored block); the chunk is then counted as sent.
    int64_t paddingBefore(int64_t source, int64_t wire);
    // Empty stored blocks: valid wherever a sync flush left the stream, inflating to nothing.
    static void appendPadding(std::string& out, int64_t bytes);
    // Source bytes whose compressed form lies wholly within the first `wire` bytes of the stream.
    int64_t sourceWithin(int64_t wire);
    int64_t wireBytes() const { return wire_; }

private:
    struct Chunk {
        int64_t wireEnd;
        int64_t sourceEnd;
        int64_t source;
    };
    std::deque<Chunk> recent_;   // chunks that may still share a read with the next one
    std::deque<Chunk> unmapped_;  // chunks beyond what sourceWithin was last asked about
    int64_t wire_ = 0;
    int64_t source_ = 0;
    int64_t mappedSource_ = 0;
};

}  // namespace tw
