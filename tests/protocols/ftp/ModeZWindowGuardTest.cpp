/*
 * Checks that a stream compressed chunk by chunk, with padding from ModeZWindowGuard, can be read
 * back by a receiver that gives each read a single inflate call and a fixed output buffer. One
 * helper builds the wire bytes with zLibHelper, another plays the receiver, and the tests compare
 * its output with the source. The guard carries state from chunk to chunk, so each stream needs a
 * fresh one, asked once per chunk in wire order.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "protocols/ftp/ModeZWindowGuard.h"
#include "protocols/ftp/zLibHelper.h"

namespace tw {
namespace {

// The stream as the upload pump makes it: 16 KiB chunks, each compressed with a sync flush and
// preceded by the padding the guard asks for.
std::string compressedUpload(const std::string& source, ModeZWindowGuard& guard) {
    zLibHelper z;
    z.resetDeflate();
    std::string wire;
    for (std::size_t at = 0; at < source.size(); at += 16384) {
        const std::string chunk = source.substr(at, 16384);
        std::string piece;
        z.compressAndWriteToBuffer(piece, chunk);
        // The guard needs the compressed size, so the chunk is deflated first, yet its padding
        // must go on the wire ahead of it.
        ModeZWindowGuard::appendPadding(wire, guard.paddingBefore(static_cast<int64_t>(chunk.size()),
                                                                  static_cast<int64_t>(piece.size())));
        wire += piece;
    }
    return wire;
}

// Reads the stream as proftpd's mod_deflate does: at most 16 KiB a read (the first one `first`
// bytes), each inflated in one call into a 128 KiB buffer; compressed bytes left over from a
// read are lost. Empty when that happens.
std::string readAsTheServerDoes(const std::string& wire, std::size_t first) {
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, 47), Z_OK);
    // A full 16384-byte read fits the 131072 bytes of room only while it expands at most
    // eightfold.
    std::string out, room(131072, '\0');
    bool lost = false;
    for (std::size_t at = 0; at < wire.size() && !lost;) {
        const std::size_t n = std::min<std::size_t>(at == 0 ? first : 16384, wire.size() - at);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(wire.data() + at));
        s.avail_in = static_cast<uInt>(n);
        s.next_out = reinterpret_cast<Bytef*>(room.data());
        s.avail_out = static_cast<uInt>(room.size());
        const int result = inflate(&s, Z_SYNC_FLUSH);
        // Z_BUF_ERROR only means no progress was possible, so it is tolerated. Input left over
        // means the room filled up, and the next pass overwrites next_in, so those bytes would
        // never be decoded.
        lost = (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) || s.avail_in > 0;
        out.append(room.data(), room.size() - s.avail_out);
        at += n;
    }
    inflateEnd(&s);
    return lost ? std::string() : out;
}

// The same seed gives the same bytes on every run, so a failure can be repeated.
std::string randomText(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

std::string repeatedLine(std::size_t n) {
    std::string out;
    while (out.size() < n) out += "The quick brown fox jumps over the lazy dog, line of a repetitive text file.\n";
    out.resize(n);
    return out;
}

TEST(ModeZWindowGuard, EveryReadOfTheServerInflatesWithinItsBufferWhateverTheData) {
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {"repeated line", repeatedLine(2000000)},
        {"zeros", std::string(1500000, '\0')},
        {"random", randomText(600000, 3)},
        {"random, then zeros, then random", randomText(200000, 4) + std::string(900000, '\0') + randomText(100000, 5)},
    };
    for (const Case& c : cases) {
        // The first read's size shifts all later read boundaries against the chunks: with 1, reads
        // start at 0, 1, 16385 and 32769.
        for (std::size_t first : {16384, 1, 1448, 5000, 16383}) {
            SCOPED_TRACE(std::string(c.name) + ", first read " + std::to_string(first));
            ModeZWindowGuard guard;
            const std::string wire = compressedUpload(c.source, guard);
            // No source is empty, so a lost read, returned as an empty string, cannot match.
            // Equality also proves that the padding inflates to nothing.
            EXPECT_TRUE(readAsTheServerDoes(wire, first) == c.source);
            EXPECT_EQ(guard.wireBytes(), static_cast<int64_t>(wire.size()));
        }
    }
}

TEST(ModeZWindowGuard, DataThatCompressesModeratelyGetsNoPadding) {
    std::mt19937 random(9);
    const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ", "zeta ", "eta ", "theta\n"};
    std::string text;
    while (text.size() < 1000000) text += words[random() % 8] + std::to_string(random() % 1000);
    ModeZWindowGuard guard;
    zLibHelper z;
    z.resetDeflate();
    for (std::size_t at = 0; at < text.size(); at += 16384) {
        std::string piece;
        const std::string chunk = text.substr(at, 16384);
        z.compressAndWriteToBuffer(piece, chunk);
        ASSERT_EQ(guard.paddingBefore(static_cast<int64_t>(chunk.size()), static_cast<int64_t>(piece.size())), 0)
            << at;
    }
}

// A chunk counts only once its last wire byte is taken: 8999 gives 0, 9000 gives 16384, and 18050
// gives 32768 + 100 = 32868. Positions past the end stay at that total.
TEST(ModeZWindowGuard, MapsTheStreamTheServerTookToTheSourceOfWholeChunks) {
    ModeZWindowGuard guard;
    EXPECT_EQ(guard.paddingBefore(16384, 9000), 0);  // wire 0-9000
    EXPECT_EQ(guard.paddingBefore(16384, 9000), 0);  // 9000-18000
    EXPECT_EQ(guard.paddingBefore(100, 50), 0);      // 18000-18050
    struct Case {
        int64_t wire;
        int64_t source;
    } cases[] = {{0, 0}, {8999, 0}, {9000, 16384}, {17999, 16384}, {18000, 32768}, {18050, 32868}, {99999, 32868}};
    for (const auto& c : cases) EXPECT_EQ(guard.sourceWithin(c.wire), c.source) << c.wire;
}

}  // namespace
}  // namespace tw
