#pragma once

#include <string>
#include <vector>

namespace tw::platform {

// What a loaded page tells without running it: read with libxml2's forgiving HTML parser.
struct HTMLPage {
    struct Link {
        std::string rel;  // as written
        std::string href;
    };
    std::string title;  // blanks collapsed, trimmed
    std::string baseHref;
    std::vector<Link> links;           // <link rel href>
    std::vector<std::string> anchors;  // <a href>, in page order
    std::vector<std::string> anchorTexts;  // the text of each anchor, blanks collapsed
    std::vector<std::string> images;       // <img src>, in page order
    std::string bodyText;              // the visible text, blanks collapsed
    std::vector<std::string> textLines;  // the same broken where blocks and line breaks are, no empty lines

    static HTMLPage parse(const std::string& html);
    // The href of the first <link> whose rel holds the word (case-insensitive); "" when none.
    std::string linkHref(const std::string& relWord) const;
    // The href of the first <link> whose rel is exactly this text; "" when none.
    std::string linkHrefWithRel(const std::string& rel) const;
};

}  // namespace tw::platform
