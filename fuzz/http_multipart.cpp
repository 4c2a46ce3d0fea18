// The HTTP sharing server's upload body: a multipart/form-data body read in the pieces the
// fuzzer cuts must store the same files, byte for byte, as the same body read in one piece.
#include "protocols/sharing/HTTPMultipartReader.h"
#include "support/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// What an upload leaves behind: the files of the parts that were closed, in order.
struct Stored {
    std::vector<std::pair<std::string, std::string>> files;
    bool finished = false;   // the closing delimiter was read
    bool malformed = false;  // refused
    bool operator==(const Stored&) const = default;
};

class Collect : public tw::HTTPMultipartReader::Sink {
public:
    void partBegin(const std::string& fileName) override {
        if (open_) tw::fuzz::finding("a part began inside another");
        if (fileName.empty()) tw::fuzz::finding("a file part without a name");
        open_ = true;
        name_ = fileName;
        bytes_.clear();
    }
    void partData(std::string_view bytes) override {
        if (!open_) tw::fuzz::finding("part data outside a part");
        bytes_.append(bytes);
    }
    void partEnd() override {
        if (!open_) tw::fuzz::finding("a part ended that never began");
        open_ = false;
        files.emplace_back(std::move(name_), std::move(bytes_));
    }
    std::vector<std::pair<std::string, std::string>> files;

private:
    bool open_ = false;
    std::string name_, bytes_;
};

// The upload body as the server takes it from its socket: each read handed over as it came,
// the body complete after Content-Length bytes. When the server's body accounting is a unit of
// its own, this class feeds that unit instead and the checks below stay as they are.
class UploadBody {
public:
    UploadBody(std::string multipartBoundary, int64_t contentLength)
        : reader_(std::move(multipartBoundary), sink_), contentLength_(contentLength) {}

    void received(std::string_view bytes) {
        if (complete()) return;
        // Bytes beyond the announced body are not part of this request.
        bytes = bytes.substr(0, static_cast<size_t>(contentLength_ - bodyBytes_));
        bodyBytes_ += static_cast<int64_t>(bytes.size());
        held_.append(bytes);
        if (complete()) reader_.finish(held_);
        else reader_.feed(held_);
    }
    bool complete() const { return bodyBytes_ >= contentLength_; }
    Stored stored() const { return {sink_.files, reader_.finished(), reader_.malformed()}; }

private:
    Collect sink_;
    tw::HTTPMultipartReader reader_;
    int64_t contentLength_;
    int64_t bodyBytes_ = 0;
    std::string held_;  // what the reader keeps back between reads
};

// The boundary the request's Content-Type would name: the body's first line when it looks like
// a delimiter (every captured upload starts so), else a fixed one, so the body has a preamble.
std::string boundaryOf(std::string_view body) {
    std::string_view first = body.substr(0, body.find("\r\n"));
    if (first.size() > 2 && first.substr(0, 2) == "--" && first.size() <= 72 &&
        first.find_first_of(std::string_view("\n\0", 2)) == std::string_view::npos)
        return std::string(first);
    return "--RPbnd1234";
}

Stored upload(const std::vector<std::string_view>& pieces, const std::string& boundary, int64_t length) {
    UploadBody body(boundary, length);
    for (std::string_view piece : pieces) body.received(piece);
    if (!body.complete()) tw::fuzz::finding("the whole body was sent but the upload is not complete");
    return body.stored();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::SplitInput in = tw::fuzz::splitInput(data, size);
    const std::string boundary = boundaryOf(in.bytes);
    const auto length = static_cast<int64_t>(in.bytes.size());
    Stored whole = upload({in.bytes}, boundary, length);
    Stored split = upload(in.pieces, boundary, length);
    if (whole == split) return 0;
    std::string what = std::to_string(whole.files.size()) + " files whole, " + std::to_string(split.files.size()) +
                       " split";
    for (size_t i = 0; i < whole.files.size() && i < split.files.size(); ++i)
        if (whole.files[i] != split.files[i])
            what += "; file " + std::to_string(i) + " (" + whole.files[i].first + ") has " +
                    std::to_string(whole.files[i].second.size()) + " bytes whole, " +
                    std::to_string(split.files[i].second.size()) + " split";
    tw::fuzz::finding("an upload read in " + std::to_string(in.pieces.size()) + " pieces stores other files: " + what);
}
