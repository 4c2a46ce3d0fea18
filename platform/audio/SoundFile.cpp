/*
 * Walks the chunks of a WAV or AIFF file and works out its format and frame count without decoding
 * a sample. The first 12 bytes settle the container, which decides the byte order and the chunk
 * names looked for. Format and data size are gathered in whichever order they come; the checks
 * after the walk reject a file that lacks either or has values out of range.
 */
#include "platform/audio/SoundFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

namespace tw::platform {
namespace {

// The top byte is widened to unsigned first: as an int, a value of 0x80 or more would not fit
// after the shift by 24.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t be32(const unsigned char* p) { return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// The 80-bit extended float of AIFF's sample rate.
double extended80(const unsigned char* p) {
    // Takes off the bias of 16383 and 63 more, as the mantissa is read as a whole 64-bit integer.
    // Bytes 40 0E AC 44 and zeros give 16398 - 16383 - 63 = -48, and 0xAC44 << 48 scaled by 2^-48
    // is 44100.
    int exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383 - 63;
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
    double value = std::ldexp(static_cast<double>(mantissa), exponent);
    return (p[0] & 0x80) ? -value : value;
}

std::optional<SoundFileInfo> fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return std::nullopt;
}

}  // namespace

std::optional<SoundFileInfo> SoundFileInfo::read(const std::filesystem::path& path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(why, "no such file");
    std::error_code ec;
    auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
    if (ec) return fail(why, "cannot read the file");
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char*>(head), 12)) return fail(why, "too short for a sound file");
    bool wave = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    bool aiff = std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
    if (!wave && !aiff) return fail(why, "not a WAV or AIFF file");
    SoundFileInfo info;
    info.format = wave ? "WAVE" : "AIFF";
    bool haveFormat = false;
    // -1 means no data chunk was seen; a chunk of 0 bytes is accepted and gives 0 frames.
    std::int64_t dataBytes = -1;
    std::int64_t offset = 12;
    // Walk the chunks; each header is 8 bytes, chunks are padded to an even size.
    for (int guard = 0; guard < 4096 && offset + 8 <= fileSize; ++guard) {
        unsigned char ch[8];
        in.seekg(offset);
        if (!in.read(reinterpret_cast<char*>(ch), 8)) break;
        std::int64_t size = wave ? le32(ch + 4) : be32(ch + 4);
        std::int64_t body = offset + 8;
        if (body + size > fileSize) size = fileSize - body;  // a cut data chunk plays what is there
        if (wave && std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16) return fail(why, "format chunk too short");
            unsigned char f[16];
            if (!in.read(reinterpret_cast<char*>(f), 16)) return fail(why, "format chunk cut short");
            info.channels = le16(f + 2);
            info.sampleRate = le32(f + 4);
            info.bitsPerSample = le16(f + 14);
            haveFormat = true;
        } else if (aiff && std::memcmp(ch, "COMM", 4) == 0) {
            if (size < 18) return fail(why, "COMM chunk too short");
            unsigned char f[18];
            if (!in.read(reinterpret_cast<char*>(f), 18)) return fail(why, "COMM chunk cut short");
            info.channels = be16(f);
            info.frames = be32(f + 2);
            info.bitsPerSample = be16(f + 6);
            info.sampleRate = extended80(f + 8);
            haveFormat = true;
        } else if ((wave && std::memcmp(ch, "data", 4) == 0) || (aiff && std::memcmp(ch, "SSND", 4) == 0)) {
            // An SSND chunk opens with 8 bytes of its own fields before the samples.
            dataBytes = wave ? size : std::max<std::int64_t>(0, size - 8);
        }
        // The low bit adds the pad byte: a 5-byte chunk at 12 has its body at 20 and its successor
        // at 26.
        offset = body + size + (size & 1);
    }
    if (!haveFormat) return fail(why, "no format description");
    if (dataBytes < 0) return fail(why, "no sound data");
    // These bounds keep frameBytes between 1 and 512, so the division below cannot be by zero. The
    // rate test is negated so that NaN fails it too.
    if (info.channels <= 0 || info.channels > 64 || info.bitsPerSample <= 0 || info.bitsPerSample > 64 ||
        !(info.sampleRate >= 1 && info.sampleRate <= 1e6))
        return fail(why, "unusable format");
    // Samples take whole bytes: 2 channels of 12 bits make 2 * 2 = 4 bytes a frame.
    std::int64_t frameBytes = static_cast<std::int64_t>(info.channels) * ((info.bitsPerSample + 7) / 8);
    std::int64_t framesInData = dataBytes / frameBytes;
    // AIFF states its own frame count, which is cut down to what the data can hold.
    info.frames = wave ? framesInData : std::min(info.frames, framesInData);
    return info;
}

}  // namespace tw::platform
