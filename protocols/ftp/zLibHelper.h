#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <zlib.h>

namespace tw {

// The compression stream of MODE Z data connections: one zlib stream per FTP connection, reset
// for every transfer, with a sync flush after every call so each chunk is complete on the wire.
class zLibHelper {
public:
    zLibHelper() = default;
    ~zLibHelper();
    zLibHelper(const zLibHelper&) = delete;
    zLibHelper& operator=(const zLibHelper&) = delete;

    // Inflating accepts a zlib or a gzip header.
    void resetInflate();
    void resetDeflate(int level = 6);

    // Bytes appended to out.
    int64_t expandAndWriteToBuffer(std::string& out, std::string_view in);
    // Input length minus bytes appended (negative when the data grew); 0 on a zlib error.
    int64_t compressAndWriteToBuffer(std::string& out, std::string_view in);
    // As above, the compressed bytes going to write in order.
    int64_t compressAndWriteToStream(const std::function<void(std::string_view)>& write, std::string_view in);

    int64_t bytesDoneOut = 0;
    int64_t bytesDoneIn = 0;
    int64_t bytesLeft = 0;

private:
    enum class Mode { none, inflating, deflating };
    void end();
    // Runs the shared loop; false on a zlib error.
    bool run(std::string_view in, const std::function<void(std::string_view)>& sink);

    z_stream zzstream_{};
    Mode mode_ = Mode::none;
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace tw
