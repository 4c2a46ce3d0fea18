// The FTP client's reply assembler, fed the control connection's bytes whole, one byte at a
// time (cut at every point at once) and cut in two at many points: every way must give the
// same replies and the same lines.
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/ftp/FTPReplyAssembler.h"
#include "support/FuzzSupport.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using tw::FTPReply;
using tw::FTPReplyAssembler;

struct Outcome {
    std::vector<std::pair<int, std::string>> replies;
    std::vector<std::string> lines;
    bool inReply = false;
    int openCode = 0;
    bool buffered = false;
    bool operator==(const Outcome&) const = default;
};

// Feeds the pieces, taking every complete reply after each one, then what the welcome
// time-out takes (a last line without its line end).
Outcome assemble(const std::vector<std::string_view>& pieces, bool login) {
    FTPReplyAssembler assembler;
    Outcome out;
    auto take = [&](bool unterminated) {
        while (auto reply = assembler.next(out.lines, login, unterminated)) out.replies.emplace_back(reply->code, reply->text);
    };
    for (std::string_view piece : pieces) {
        assembler.append(piece);
        take(false);
    }
    out.inReply = assembler.inReply();
    out.openCode = assembler.openCode();
    out.buffered = assembler.hasBufferedBytes();
    take(true);
    if (assembler.hasBufferedBytes()) tw::fuzz::finding("bytes left after taking unterminated lines");
    return out;
}

void compare(const Outcome& whole, const Outcome& split, const std::string& how) {
    if (whole == split) return;
    tw::fuzz::finding("replies differ when the bytes arrive " + how + ": " + std::to_string(whole.replies.size()) +
                      " whole, " + std::to_string(split.replies.size()) + " split");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool login : {false, true}) {
        Outcome whole = assemble({bytes}, login);
        for (const auto& [code, text] : whole.replies) {
            if (code < 0 || code > 999 || text.empty()) tw::fuzz::finding("a reply without code or text");
            // A resume compares the MDTM time as kept: only what a real reply holds is kept.
            const std::string version = tw::versionInReply(code, text);
            if (!version.empty() && (version.size() < 14 || version.size() > 32 ||
                                     version.find_first_not_of("0123456789.") != std::string::npos))
                tw::fuzz::finding("an MDTM time no reply holds");
        }

        std::vector<std::string_view> bytewise;
        for (size_t i = 0; i < size; ++i) bytewise.push_back(bytes.substr(i, 1));
        compare(whole, assemble(bytewise, login), "one byte at a time");

        // Every single cut costs a whole pass: short inputs get all of them, long ones a spread.
        size_t step = size <= 96 ? 1 : size / 12;
        for (size_t cut = 1; cut < size; cut += step) {
            Outcome split = assemble({bytes.substr(0, cut), bytes.substr(cut)}, login);
            if (split != whole) compare(whole, split, "cut at byte " + std::to_string(cut));
        }
    }
    return 0;
}
