// The MODE Z stream of FTP data connections. Received bytes, in the pieces the fuzzer cuts,
// expand to what zlib itself makes of them (a damaged stream to no more than zlib made before
// the damage); and any data compressed in pieces for an upload expands back to itself.
#include "protocols/ftp/zLibHelper.h"
#include "support/FuzzSupport.h"

#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// zlib on its own, the whole input at once: what the stream holds, and whether it is sound.
std::string reference(std::string_view in, bool& sound) {
    z_stream z{};
    std::string out;
    sound = inflateInit2(&z, 47) == Z_OK;
    if (!sound) return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    for (;;) {
        unsigned char buffer[16384];
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        int rc = inflate(&z, Z_SYNC_FLUSH);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // all input used, the stream goes on
        if (rc != Z_OK) {
            sound = false;
            break;
        }
    }
    inflateEnd(&z);
    return out;
}

std::string expand(const std::vector<std::string_view>& pieces) {
    tw::zLibHelper helper;
    helper.resetInflate();
    std::string out;
    for (std::string_view piece : pieces) {
        size_t before = out.size();
        int64_t told = helper.expandAndWriteToBuffer(out, piece);
        if (told != static_cast<int64_t>(out.size() - before)) tw::fuzz::finding("the expanded size told is wrong");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::SplitInput in = tw::fuzz::splitInput(data, size);

    bool sound = false;
    std::string expected = reference(in.bytes, sound);
    std::string whole = expand({in.bytes});
    std::string split = expand(in.pieces);
    if (sound && (whole != expected || split != expected))
        tw::fuzz::finding("a sound stream expands to " + std::to_string(whole.size()) + " bytes whole and " +
                          std::to_string(split.size()) + " split, not " + std::to_string(expected.size()));
    if (expected.compare(0, whole.size(), whole) != 0 || expected.compare(0, split.size(), split) != 0)
        tw::fuzz::finding("expanded bytes that zlib did not make");

    // Upload: the same bytes as data, compressed in the fuzzer's pieces, expanded in others.
    tw::zLibHelper deflater;
    deflater.resetDeflate();
    std::string wire;
    for (std::string_view piece : in.pieces) {
        size_t before = wire.size();
        int64_t saved = deflater.compressAndWriteToBuffer(wire, piece);
        if (saved != static_cast<int64_t>(piece.size()) - static_cast<int64_t>(wire.size() - before))
            tw::fuzz::finding("the saving told for a compressed piece is wrong");
    }
    std::vector<std::string_view> reads;
    for (size_t at = 0; at < wire.size();) {
        size_t length = 1 + (at * 7 + in.pieces.size()) % 97;  // reads of 1 to 97 bytes
        reads.push_back(std::string_view(wire).substr(at, length));
        at += length;
    }
    if (expand(reads) != in.bytes) tw::fuzz::finding("an upload does not expand back to its data");
    return 0;
}
