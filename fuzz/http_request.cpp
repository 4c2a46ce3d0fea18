// The HTTP sharing server's request header parser, fed a request whole and in the pieces the
// fuzzer cuts: both must end the same way, with the same request and the same body bytes left.
#include "protocols/sharing/HTTPRequestParser.h"
#include "support/FuzzSupport.h"

#include <string>
#include <tuple>

namespace {

using Status = tw::HTTPRequestParser::Status;

struct Outcome {
    Status status = Status::NeedMore;
    tw::HTTPRequest request;
    std::string rest;  // bytes after the header: the body's start, or what was never read

    auto fields() const {
        const auto& r = request;
        return std::tie(status, r.httpOperationLine, r.httpOperation, r.httpObject, r.httpCGI, r.authLine,
                        r.userAgent, r.cookieLine, r.contentLength, r.multipartBoundary, rest);
    }
};

// As the server reads: each piece appended to what is left, the parser fed until it decides.
Outcome parse(const std::vector<std::string_view>& pieces) {
    tw::HTTPRequestParser parser;
    Outcome out;
    std::string data;
    size_t next = 0;
    while (next < pieces.size()) {
        data.append(pieces[next++]);
        out.status = parser.feed(data);
        if (out.status != Status::NeedMore) break;
    }
    for (; next < pieces.size(); ++next) data.append(pieces[next]);
    out.request = parser.request();
    out.rest = std::move(data);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::SplitInput in = tw::fuzz::splitInput(data, size);
    Outcome whole = parse({in.bytes});
    Outcome split = parse(in.pieces);
    if (whole.fields() != split.fields())
        tw::fuzz::finding("the request reads differently when it arrives in " + std::to_string(in.pieces.size()) +
                          " pieces");
    if (whole.status == Status::Complete) {
        const auto& r = whole.request;
        if (r.contentLength && *r.contentLength < 0) tw::fuzz::finding("a negative Content-Length was taken");
        if (!r.multipartBoundary.empty() && r.multipartBoundary.size() < 3)
            tw::fuzz::finding("an empty multipart boundary was taken");
    }
    return 0;
}
