/*
 * Turns HTML text into a flat record of title, links, anchors, images and visible text. The parser
 * builds a libxml2 tree, one recursive walk over it fills the lists in page order and gathers raw
 * text with line marks, and that text is then cut into the body text and its lines. The tree is
 * freed before the page is returned, so the record holds copies of everything. The two link
 * lookups work on the finished record alone.
 */
#include "platform/web/HTMLPage.h"
#include "platform/web/WebAddress.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <mutex>
#include <sstream>

namespace tw::platform {
namespace {

// A blank is remembered and written only once another character follows, which drops leading and
// trailing ones: "  a \n b " becomes "a b". Only ASCII blanks count, so a no-break space stays.
std::string collapse(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            blank = !out.empty();
        } else {
            if (blank) out += ' ';
            blank = false;
            out += c;
        }
    }
    return out;
}

// libxml2 hands out a copy that must be freed here. A missing attribute and an empty one both give
// "".
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string s = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return s;
}

std::string content(xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    if (!text) return {};
    std::string s = reinterpret_cast<const char*>(text);
    xmlFree(text);
    return s;
}

// Elements that start a line of their own on a drawn page.
bool isBlock(const std::string& name) {
    static const char* const kBlocks[] = {"br", "p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
                                          "center", "ul", "ol", "dl", "dt", "dd", "table", "pre", "blockquote",
                                          "hr", "form", "section", "article", "header", "footer", "nav", "body"};
    for (const char* b : kBlocks)
        if (name == b) return true;
    return false;
}

// Siblings are handled by the loop and children by recursion; a null node simply ends it. Line
// feeds in text come only from block elements, which parse relies on to split lines.
void walk(xmlNode* node, HTMLPage& page, std::string& text, bool& titleSeen) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            std::string name = asciiLower(reinterpret_cast<const char*>(node->name));
            if (name == "title") {
                if (!titleSeen) page.title = collapse(content(node));
                // Kept apart from the title itself, so an empty first title still makes later ones
                // be ignored. The title's text never reaches the body text.
                titleSeen = true;
                continue;
            }
            if (name == "script" || name == "style") continue;
            // The first base element with a non-empty href wins.
            if (name == "base" && page.baseHref.empty()) page.baseHref = attribute(node, "href");
            if (name == "link") page.links.push_back({attribute(node, "rel"), attribute(node, "href")});
            if (name == "a") {
                std::string href = attribute(node, "href");
                // Anchors without an address are left out of both lists, so anchors and
                // anchorTexts keep matching indexes.
                if (!href.empty()) {
                    page.anchors.push_back(href);
                    page.anchorTexts.push_back(collapse(content(node)));
                }
            }
            if (name == "img") {
                std::string src = attribute(node, "src");
                if (!src.empty()) page.images.push_back(src);
            }
            bool block = isBlock(name);
            // A mark goes before and after the block. "<p>a<br>b</p>" adds "\na\n\nb\n", which
            // becomes the lines "a" and "b"; the empty ones are dropped in parse.
            if (block) text += '\n';
            walk(node->children, page, text, titleSeen);
            if (block) text += '\n';
            continue;
        }
        if (node->type == XML_TEXT_NODE && node->content) {
            // a line break in the source is a blank on the page
            for (const char* c = reinterpret_cast<const char*>(node->content); *c; ++c)
                text += *c == '\n' || *c == '\r' ? ' ' : *c;
        }
        walk(node->children, page, text, titleSeen);
    }
}

}  // namespace

HTMLPage HTMLPage::parse(const std::string& html) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    HTMLPage page;
    if (html.empty()) return page;
    // The parser takes its size as an int, so input is cut at 1 GiB. NONET keeps it from fetching
    // anything while parsing.
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(std::min<std::size_t>(html.size(), 1u << 30)),
                                    nullptr, nullptr,
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return page;
    std::string text;
    bool titleSeen = false;
    walk(xmlDocGetRootElement(doc), page, text, titleSeen);
    page.bodyText = collapse(text);
    std::size_t at = 0;
    // at may equal the size, which gives one last empty piece; end + 1 then passes the size and
    // ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = collapse(text.substr(at, end - at));
        if (!line.empty()) page.textLines.push_back(std::move(line));
        at = end + 1;
    }
    xmlFreeDoc(doc);
    return page;
}

// Splits rel into words, so "icon" finds "Shortcut Icon". The first match is answered even if its
// href is empty.
std::string HTMLPage::linkHref(const std::string& relWord) const {
    std::string want = asciiLower(relWord);
    for (const Link& link : links) {
        std::istringstream words(asciiLower(link.rel));
        std::string word;
        while (words >> word)
            if (word == want) return link.href;
    }
    return {};
}

// Compares the whole attribute with its case: "icon" does not find "shortcut icon" here.
std::string HTMLPage::linkHrefWithRel(const std::string& rel) const {
    for (const Link& link : links)
        if (link.rel == rel) return link.href;
    return {};
}

}  // namespace tw::platform
