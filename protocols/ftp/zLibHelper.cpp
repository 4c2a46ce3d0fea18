#include "protocols/ftp/zLibHelper.h"

namespace tw {

namespace {
constexpr uInt kBufferSize = 65536;
}

zLibHelper::~zLibHelper() { end(); }

void zLibHelper::end() {
    if (mode_ == Mode::inflating) inflateEnd(&zzstream_);
    if (mode_ == Mode::deflating) deflateEnd(&zzstream_);
    mode_ = Mode::none;
    zzstream_ = z_stream{};
}

void zLibHelper::resetInflate() {
    end();
    if (inflateInit2(&zzstream_, 47) == Z_OK) mode_ = Mode::inflating;
}

void zLibHelper::resetDeflate(int level) {
    end();
    if (deflateInit(&zzstream_, level) == Z_OK) mode_ = Mode::deflating;
}

bool zLibHelper::run(std::string_view in, const std::function<void(std::string_view)>& sink) {
    bytesDoneOut = 0;
    if (mode_ == Mode::none) return false;
    if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
    zzstream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zzstream_.avail_in = static_cast<uInt>(in.size());
    for (;;) {
        zzstream_.next_out = buffer_.get();
        zzstream_.avail_out = kBufferSize;
        int result = mode_ == Mode::inflating ? inflate(&zzstream_, Z_SYNC_FLUSH) : deflate(&zzstream_, Z_SYNC_FLUSH);
        // Z_BUF_ERROR only says no progress was possible: the input is used up.
        if (result != Z_OK && result != Z_STREAM_END) return result == Z_BUF_ERROR;
        uInt produced = kBufferSize - zzstream_.avail_out;
        if (produced > 0) sink(std::string_view(reinterpret_cast<const char*>(buffer_.get()), produced));
        bytesDoneOut += produced;
        if (result == Z_STREAM_END) return true;
        // A full output buffer may hold back more output even when the input is used up.
        if (zzstream_.avail_in == 0 && zzstream_.avail_out != 0) return true;
    }
}

int64_t zLibHelper::expandAndWriteToBuffer(std::string& out, std::string_view in) {
    run(in, [&](std::string_view bytes) { out.append(bytes); });
    return bytesDoneOut;
}

int64_t zLibHelper::compressAndWriteToBuffer(std::string& out, std::string_view in) {
    if (!run(in, [&](std::string_view bytes) { out.append(bytes); })) return 0;
    return static_cast<int64_t>(in.size()) - bytesDoneOut;
}

int64_t zLibHelper::compressAndWriteToStream(const std::function<void(std::string_view)>& write, std::string_view in) {
    if (!run(in, write)) return 0;
    return static_cast<int64_t>(in.size()) - bytesDoneOut;
}

}  // namespace tw
