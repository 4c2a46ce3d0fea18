#include "remote/BookmarkText.h"

#include <string>

#include "_SharedCode/Scrambler.h"

namespace tw {
namespace {

std::vector<std::string> splitAt(std::string_view line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        auto at = line.find(separator, start);
        fields.emplace_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return fields;
}

// White space and line breaks at both ends.
std::string_view trimmed(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    auto a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    auto b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

}  // namespace

std::vector<BookmarkNodePtr> parseBookmarkText(std::string_view text, bool plainPasswords) {
    std::vector<BookmarkNodePtr> nodes;
    // A byte-order mark that an editor put in front is no part of the first name.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    for (const std::string& raw : splitAt(text, '\n')) {
        std::string_view line = trimmed(raw);
        bool comment = line.substr(0, 2) == "//";
        auto fields = splitAt(line, '|');
        if (!comment && fields.size() < 2) fields = splitAt(line, ',');
        if (!comment && fields.size() < 2) fields = splitAt(line, '\t');
        if (comment || fields.size() < 4) continue;
        std::string password = plainPasswords ? myEncryptString1(trimmed(fields[3])) : fields[3];
        // An empty protocol field reads as FTP too: left empty, a pick would take whatever protocol the
        // connect screen showed last.
        std::string protocol = fields.size() > 5 && !fields[5].empty() ? fields[5] : "ftp";
        nodes.push_back(BookmarkNode::bookmark(fields[0], fields[1], fields[2], password,
                                               fields.size() > 4 ? fields[4] : "", protocol));
    }
    return nodes;
}

}  // namespace tw
