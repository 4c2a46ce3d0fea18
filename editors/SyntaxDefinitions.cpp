/*
 * Builds the token tables a syntax scanner looks words up in, from property-list files. File bytes
 * come in through a reader callback, each wanted key becomes a plain string table, and the entries
 * are then converted to UTF-16 and merged into a language's maps. The C-based tables are completed
 * first because JavaScript and PHP start as copies of them. One process-wide set is built on first
 * use, and a language name picks the tables from it.
 */
#include "editors/SyntaxDefinitions.h"

#include <fstream>
#include <iterator>

#include <unicode/unistr.h>

#include "editors/MyNSScanner.h"
#include "platform/FileIO.h"
#include "platform/PropertyList.h"
#include "platform/Sandbox.h"

namespace tw {

namespace {

// The length counts UTF-16 units, not characters: a token outside the basic plane takes two.
// Malformed UTF-8 turns into U+FFFD instead of failing.
std::u16string utf16(const std::string& utf8) {
    const auto s = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(s.getBuffer(), s.length());
}

using Table = std::map<std::string, std::string>;

void addTags(std::map<std::u16string, std::string, std::less<>>& into, const Table& table) {
    for (const auto& [token, kind] : table) into[utf16(token)] = kind;
}

// A closer spelled "newline" sets the flag, yet text still holds that word, so the flag has to be
// checked before text is searched for. With crlfToLF only a closer that is exactly CR LF becomes
// LF; a longer one containing it stays as it is.
void addEndtags(std::map<std::u16string, SyntaxCloser, std::less<>>& into, const Table& table, bool crlfToLF) {
    for (const auto& [token, closer] : table) {
        SyntaxCloser c;
        c.newline = closer == "newline";
        c.text = utf16(crlfToLF && closer == "\r\n" ? std::string("\n") : closer);
        // Folded after the line-ending change, so both forms describe the same closer.
        c.folded = ScanSource::foldCase(c.text);
        into[utf16(token)] = std::move(c);
    }
}

}  // namespace

std::optional<Table> SyntaxDefinitions::readTable(std::string_view plistBytes, const std::string& key) {
    auto root = platform::parsePropertyList(plistBytes);
    if (!root) return std::nullopt;
    const auto* entry = root->find(key);
    if (!entry || !entry->asDictionary()) return std::nullopt;
    Table table;
    // Values that are not strings are skipped, so a dictionary without strings gives an empty
    // table, not nullopt.
    for (const auto& [token, value] : *entry->asDictionary())
        if (const auto* text = value.asString()) table[token] = *text;
    return table;
}

SyntaxDefinitions SyntaxDefinitions::fromFiles(const FileReader& read) {
    SyntaxDefinitions d;
    auto file = [&](const std::string& name) { return read(name).value_or(std::string()); };
    auto table = [](const std::string& bytes, const char* key) { return readTable(bytes, key).value_or(Table()); };

    const std::string cBased = file("c-based.plist");
    addTags(d.cBased_.tags, table(cBased, "tags"));
    // The editor hands over LF-only text, so a CR LF closer could never match.
    addEndtags(d.cBased_.endtags, table(cBased, "endtags"), true);

    // The copy has to come before the additions, or it would wipe out the language's own entries.
    for (auto [name, tables] : {std::pair{"javascript.plist", &d.javascript_}, std::pair{"php.plist", &d.php_}}) {
        const std::string bytes = file(name);
        *tables = d.cBased_;
        addTags(tables->tags, table(bytes, "tags"));
        addTags(tables->values, table(bytes, "values"));
        addEndtags(tables->endtags, table(bytes, "endtags"), false);
    }
    // These four start empty and inherit nothing from the C-based tables.
    for (auto [name, tables] : {std::pair{"ruby.plist", &d.ruby_}, std::pair{"asp.plist", &d.asp_},
                                std::pair{"css.plist", &d.css_}, std::pair{"html.plist", &d.html_}}) {
        const std::string bytes = file(name);
        addTags(tables->tags, table(bytes, "tags"));
        addTags(tables->values, table(bytes, "values"));
        addEndtags(tables->endtags, table(bytes, "endtags"), false);
    }
    return d;
}

SyntaxDefinitions SyntaxDefinitions::load(const std::filesystem::path& folder) {
    return fromFiles([&](const std::string& name) { return platform::readWholeFile(folder / name); });
}

const SyntaxDefinitions& SyntaxDefinitions::shared() {
    // Complete before any scanner reads a table, whichever thread asks first; never destroyed,
    // since a colouring on a detached thread may still be reading while the process exits.
    static const SyntaxDefinitions* const definitions = new SyntaxDefinitions(load(platform::Sandbox::resources()));
    return *definitions;
}

// The match is exact and case-sensitive: "PHP" gets the C-based tables, and so does "html", whose
// tables are reached through html().
const SyntaxTables& SyntaxDefinitions::tablesFor(std::string_view language) const {
    if (language == "javascript") return javascript_;
    if (language == "php") return php_;
    if (language == "ruby") return ruby_;
    if (language == "asp") return asp_;
    if (language == "css") return css_;
    return cBased_;
}

}  // namespace tw
