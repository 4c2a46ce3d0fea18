#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

#include "protocols/ftp/zLibHelper.h"

namespace tw {
namespace {

std::string deflateWhole(const std::string& data, int windowBits) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, data.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string sample(size_t n) {
    std::mt19937 random(7);
    std::string text;
    const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "\x01\x02", "zeta "};
    while (text.size() < n) text += words[random() % 6];
    text.resize(n);
    return text;
}

TEST(zLibHelper, ZlibAndGzipStreamsExpandFromOneChunkBeyondTheBuffer) {
    // A run of one byte expands far beyond the 64 KiB output buffer from a single small chunk.
    std::string runs(300000, 'a');
    runs += sample(5000);
    for (int windowBits : {15, 31}) {
        SCOPED_TRACE(windowBits);
        std::string packed = deflateWhole(runs, windowBits);
        ASSERT_LT(packed.size(), 4096u);
        zLibHelper z;
        z.resetInflate();
        std::string out = "head:";
        EXPECT_EQ(z.expandAndWriteToBuffer(out, packed), static_cast<int64_t>(runs.size()));
        EXPECT_EQ(out, "head:" + runs);
    }
}

TEST(zLibHelper, UploadChunksEndOnSyncFlushAndExpandBackInAnySplit) {
    std::string data = sample(40000);
    zLibHelper deflater;
    deflater.resetDeflate();
    std::string wire;
    int64_t saved = 0;
    for (size_t at = 0; at < data.size(); at += 16384) {
        std::string_view chunk = std::string_view(data).substr(at, 16384);
        size_t before = wire.size();
        int64_t s = deflater.compressAndWriteToBuffer(wire, chunk);
        EXPECT_EQ(s, static_cast<int64_t>(chunk.size()) - static_cast<int64_t>(wire.size() - before));
        saved += s;
        // Every chunk is complete on the wire: it ends with the empty stored block of a sync flush.
        ASSERT_GE(wire.size(), 4u);
        EXPECT_EQ(wire.substr(wire.size() - 4), std::string("\x00\x00\xff\xff", 4));
    }
    EXPECT_GT(saved, 20000);

    // The stream sender writes the same bytes as the buffer form.
    zLibHelper streamer;
    streamer.resetDeflate();
    std::string streamed;
    for (size_t at = 0; at < data.size(); at += 16384)
        streamer.compressAndWriteToStream([&](std::string_view b) { streamed.append(b); },
                                          std::string_view(data).substr(at, 16384));
    EXPECT_EQ(streamed, wire);

    // The receiver gets the bytes in whatever pieces the network makes.
    for (size_t piece : {1u, 7u, 4096u}) {
        zLibHelper inflater;
        inflater.resetInflate();
        std::string out;
        for (size_t at = 0; at < wire.size(); at += piece)
            inflater.expandAndWriteToBuffer(out, std::string_view(wire).substr(at, piece));
        EXPECT_EQ(out, data) << piece;
    }

    // A reset starts a fresh stream: the second transfer carries its own zlib header.
    deflater.resetDeflate();
    std::string again;
    deflater.compressAndWriteToBuffer(again, "x");
    EXPECT_EQ(again.substr(0, 2), wire.substr(0, 2));
}

TEST(zLibHelper, BrokenInputKeepsWhatCameOutAndReportsNoSaving) {
    std::string data = sample(10000);
    std::string packed = deflateWhole(data, 15);
    zLibHelper z;
    z.resetInflate();
    std::string out;
    z.expandAndWriteToBuffer(out, std::string_view(packed).substr(0, packed.size() / 2));
    size_t kept = out.size();
    EXPECT_EQ(out, data.substr(0, kept));
    z.expandAndWriteToBuffer(out, "\xff\xff\xff\xff garbage");
    EXPECT_EQ(out.substr(0, kept), data.substr(0, kept));

    zLibHelper never;  // not reset: no stream to code with
    std::string nothing;
    EXPECT_EQ(never.compressAndWriteToBuffer(nothing, "abc"), 0);
    EXPECT_EQ(never.expandAndWriteToBuffer(nothing, "abc"), 0);
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace tw
