/*
 * Checks the syntax tables from two sides: the bundled property lists as files that outside tools
 * can parse, and the tables the loader builds. The merge rules run on small lists made in memory
 * and given to fromFiles through a callback, so each rule can be seen without the real data. load
 * then reads the real resource folder and is held to the entries that lead from HTML into other
 * languages. The file checks start xmllint and Python, so both must be installed.
 */
#include "editors/SyntaxDefinitions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace tw {
namespace {

const char* const kDefinitionFiles[] = {"html.plist", "css.plist",  "javascript.plist", "php.plist",
                                        "ruby.plist", "asp.plist", "c-based.plist"};

// Each file as other tools read it: well-formed XML, and a property list whose tables are
// dictionaries of string to string ("values" absent from the C-based file, which never reads it).
TEST(SyntaxDefinitions, BundleFilesPassXmllintAndPythonsPlistlib) {
    // Takes the list's path as its argument. A parse error or a failed assert ends Python with a
    // non-zero status, which is all the C++ side looks at.
    const std::string check =
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "keys = ['tags', 'endtags'] + ([] if sys.argv[1].endswith('c-based.plist') else ['values'])\n"
        "assert 'values' not in d or not sys.argv[1].endswith('c-based.plist')\n"
        "for k in keys:\n"
        "    assert isinstance(d[k], dict), k\n"
        "    assert all(isinstance(a, str) and isinstance(b, str) for a, b in d[k].items()), k\n";
    // A name of this process's own: another build's run of this test may share the folder.
    const fs::path script = fs::path(testing::TempDir()) / ("plist-check-" + std::to_string(::getpid()) + ".py");
    {
        // The inner scope closes the stream, so the whole script is on disk before Python first
        // reads it.
        std::ofstream out(script);
        out << check;
    }
    for (const char* name : kDefinitionFiles) {
        SCOPED_TRACE(name);
        const fs::path path = fs::path(TW_RESOURCES_DIR) / name;
        ASSERT_TRUE(fs::exists(path));
        // std::system gives 0 only if the command ran and succeeded, so a missing xmllint fails
        // here just as bad XML does.
        EXPECT_EQ(std::system(("xmllint --noout '" + path.string() + "'").c_str()), 0);
        EXPECT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "'").c_str()), 0);
    }
    fs::remove(script);
}

TEST(SyntaxDefinitions, TablesMergeAsTheLanguagesSay) {
    // Takes the place of the resource folder: returns a file's bytes, or nullopt for a file that
    // does not exist, as with html.plist here.
    auto files = [](const std::string& name) -> std::optional<std::string> {
        auto dict = [](const char* body) { return std::string("<plist version=\"1.0\"><dict>") + body + "</dict></plist>"; };
        // The // closer holds real CR and LF bytes, as does the javascript closer below. The
        // different results, LF here and CR LF there, therefore come from which file the entry is
        // in.
        if (name == "c-based.plist")
            return dict("<key>tags</key><dict><key>if</key><string>k</string><key>//</key><string>comment</string></dict>"
                        "<key>values</key><dict><key>never</key><string>v</string></dict>"
                        "<key>endtags</key><dict><key>//</key><string>\r\n</string><key>/*</key><string>*/</string></dict>");
        if (name == "javascript.plist")
            return dict("<key>tags</key><dict><key>var</key><string>k</string></dict>"
                        "<key>values</key><dict><key>window</key><string>v</string></dict>"
                        "<key>endtags</key><dict><key>/*</key><string>\r\n</string></dict>");
        if (name == "ruby.plist")
            return dict("<key>tags</key><dict><key>def</key><string>k</string><key>n</key><integer>3</integer></dict>");
        if (name == "css.plist") return std::string("not a property list");
        return std::nullopt;
    };
    const auto d = SyntaxDefinitions::fromFiles(files);
    const auto& js = d.tablesFor("javascript");
    EXPECT_EQ(js.tags.count(u"if"), 1u) << "C-based tags under the file's own";
    EXPECT_EQ(js.tags.count(u"var"), 1u);
    EXPECT_EQ(js.values.count(u"window"), 1u);
    EXPECT_EQ(js.values.count(u"never"), 0u) << "the C-based file's values are never read";
    EXPECT_EQ(js.endtags.at(u"//").text, u"\n") << "C-based CR LF closers become LF";
    EXPECT_EQ(js.endtags.at(u"/*").text, u"\r\n") << "the file's own closers stand as written";
    const auto& ruby = d.tablesFor("ruby");
    EXPECT_EQ(ruby.tags.count(u"if"), 0u) << "ruby has only its own tables";
    EXPECT_EQ(ruby.tags.count(u"n"), 0u) << "entries that are not strings are left out";
    EXPECT_TRUE(d.tablesFor("css").tags.empty()) << "an unreadable file gives empty tables";
    EXPECT_TRUE(d.html().tags.empty()) << "a missing file gives empty tables";
    // The callback has no list for pascal, so its tags can only come from c-based.plist.
    EXPECT_EQ(d.tablesFor("pascal").tags.count(u"if"), 1u) << "any other language is C-based";
    EXPECT_TRUE(d.tablesFor("pascal").values.empty());
}

TEST(SyntaxDefinitions, BundleHtmlNamesTheEmbeddedLanguages) {
    const auto d = SyntaxDefinitions::load(TW_RESOURCES_DIR);
    struct Case {
        const char16_t* opener;
        const char* kind;
        const char16_t* closer;  // null: a code element without one
    };
    // For example <% must map to asp and close at %>, while <script must map to javascript and
    // have no endtags entry at all, not an empty one.
    const Case cases[] = {
        {u"<!--", "comment", u"-->"}, {u"<?php", "php", u"?>"}, {u"<?", "php", u"?>"},
        {u"<%", "asp", u"%>"},        {u"<script", "javascript", nullptr}, {u"<style", "css", nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(d.html().tags.count(c.opener), 1u);
        EXPECT_EQ(d.html().tags.at(c.opener), c.kind);
        if (c.closer) EXPECT_EQ(d.html().endtags.at(c.opener).text, c.closer);
        else EXPECT_EQ(d.html().endtags.count(c.opener), 0u);
    }
    // These names are found in lower case, as is $_get below for PHP's $_GET.
    EXPECT_EQ(d.html().values.at(u"onload"), "javascript");
    EXPECT_EQ(d.html().values.at(u"style"), "css");
    EXPECT_TRUE(d.tablesFor("c-based").endtags.at(u"//").newline);
    EXPECT_EQ(d.tablesFor("c-based").endtags.at(u"/**").text, u"*/");
    EXPECT_EQ(d.tablesFor("php").values.count(u"$_get"), 1u);
    EXPECT_EQ(d.tablesFor("css").endtags.at(u"/*").text, u"*/");
}

}  // namespace
}  // namespace tw
