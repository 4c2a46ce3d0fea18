/*
 * Checks the reader and both writers of property lists, XML and binary. Values built with short
 * helpers are written and read back; hand-made files cover forms the writers do not produce;
 * tables of malformed input each name a phrase the error must contain. Further tests bound nesting
 * and sharing, damage valid files byte by byte, and exchange files with Python's plistlib as an
 * independent judge. Binary inputs are assembled from raw objects by two builders, one with
 * single-byte offsets for small files and one with four-byte offsets for deep nesting.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/PropertyList.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

using test::ScratchDir;
using Array = PropertyValue::Array;
using Dictionary = PropertyValue::Dictionary;

// Takes a C string, so the text ends at the first NUL; cases that need a NUL inside call
// PropertyValue::string with an explicit length.
PropertyValue str(const char* s) { return PropertyValue::string(s); }
PropertyValue num(std::int64_t n) { return PropertyValue::integer(n); }
PropertyValue arr(Array items) { return PropertyValue::array(std::move(items)); }
PropertyValue dict(Dictionary entries) { return PropertyValue::dictionary(std::move(entries)); }

// A failed parse is recorded with its message and replaced by the default value, so the calling
// test goes on. That default equals an empty string, so it is the recorded failure that counts,
// not the comparison after it.
PropertyValue parsed(std::string_view bytes) {
    std::string error;
    auto v = parsePropertyList(bytes, &error);
    EXPECT_TRUE(v.has_value()) << error;
    return v.value_or(PropertyValue());
}

// A binary plist from raw objects: one-byte offsets and references, object 0 the root unless told.
std::string bplist(const std::vector<std::string>& objects, std::uint64_t top = 0, int refSize = 1) {
    // The layout is an 8-byte header, the objects, a table of their offsets and a 32-byte trailer.
    // The first object therefore starts at offset 8.
    std::string out = "bplist00";
    std::vector<size_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const size_t table = out.size();
    // Each offset is one byte, so every object must begin below 256.
    for (size_t off : offsets) out += static_cast<char>(off);
    std::string trailer(32, '\0');
    // Byte 6 of the trailer is the size of an offset and byte 7 the size of a reference; three
    // 8-byte numbers follow from byte 8.
    trailer[6] = 1;
    trailer[7] = static_cast<char>(refSize);
    auto put64 = [&](int at, std::uint64_t v) {
        // Most significant byte first: the loop starts at the last byte with the low 8 bits and
        // shifts v down as it moves left.
        for (int i = 7; i >= 0; --i, v >>= 8) trailer[at + i] = static_cast<char>(v & 0xFF);
    };
    // In order: the number of objects, the index of the root, and where the offset table starts.
    put64(8, objects.size());
    put64(16, top);
    put64(24, table);
    return out + trailer;
}

// Takes integers so that bytes of 0 and above 127 can be listed directly; a string literal would
// end at the first 0 when converted.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

TEST(PropertyList, EachTypeReadsBackFromXMLAndBinary) {
    struct Case {
        const char* name;
        PropertyValue value;
        PropertyValue::Type type;
    };
    // The integers sit on the size steps of the binary form: 255 is the last that fits one byte,
    // 256 needs two, 4294967295 is the last for four and 4294967296 takes eight. Dates are seconds
    // from the start of 2001 UTC, so -31622401 is one second more than the 366 days of 2000, the
    // last second of 1999.
    const Case cases[] = {
        {"ascii string", str("ftp.example.com"), PropertyValue::Type::string},
        {"empty string", str(""), PropertyValue::Type::string},
        {"unicode string", str("caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80 <&> \"'"), PropertyValue::Type::string},
        {"zero", num(0), PropertyValue::Type::integer},
        {"one byte", num(255), PropertyValue::Type::integer},
        {"two bytes", num(256), PropertyValue::Type::integer},
        {"four bytes", num(4294967295), PropertyValue::Type::integer},
        {"over 32 bits", num(4294967296), PropertyValue::Type::integer},
        {"negative", num(-1), PropertyValue::Type::integer},
        {"largest", num(9223372036854775807), PropertyValue::Type::integer},
        {"smallest", num(std::numeric_limits<std::int64_t>::min()), PropertyValue::Type::integer},
        {"real", PropertyValue::real(3.25), PropertyValue::Type::real},
        {"inexact real", PropertyValue::real(0.1), PropertyValue::Type::real},
        {"huge real", PropertyValue::real(-1.5e300), PropertyValue::Type::real},
        {"infinity", PropertyValue::real(std::numeric_limits<double>::infinity()), PropertyValue::Type::real},
        {"true", PropertyValue::boolean(true), PropertyValue::Type::boolean},
        {"false", PropertyValue::boolean(false), PropertyValue::Type::boolean},
        {"date", PropertyValue::date({730902896}), PropertyValue::Type::date},
        {"date before 2001", PropertyValue::date({-31622401}), PropertyValue::Type::date},
        {"empty data", PropertyValue::data(""), PropertyValue::Type::data},
        {"binary data", PropertyValue::data(bytes({0, 1, 2, 0xFE, 0xFF}) + "tidewater"), PropertyValue::Type::data},
        {"empty array", arr({}), PropertyValue::Type::array},
        {"nested array", arr({num(1), str("two"), arr({PropertyValue::real(3.5), dict({{"k", PropertyValue::boolean(false)}})})}),
         PropertyValue::Type::array},
        {"empty dictionary", dict({}), PropertyValue::Type::dictionary},
        {"nested dictionary", dict({{"", str("empty key")}, {"a <&> b", dict({{"deeper", arr({str("x")})}})}}),
         PropertyValue::Type::dictionary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.type(), c.type);
        std::string error;
        auto xml = xmlPropertyList(c.value, &error);
        ASSERT_TRUE(xml) << error;
        // Equality includes the type, so an integer that came back as a real would fail here.
        EXPECT_EQ(parsed(*xml), c.value) << *xml;
        auto binary = binaryPropertyList(c.value, &error);
        ASSERT_TRUE(binary) << error;
        EXPECT_EQ(binary->substr(0, 8), "bplist00");
        EXPECT_EQ(parsed(*binary), c.value);
    }
}

// An accessor for another type gives null and does not convert: the text "42" is no integer, and
// the integer 42 is no real.
TEST(PropertyList, AccessorsAnswerOnlyForTheirType) {
    const PropertyValue text = str("42");
    const PropertyValue integer = num(42);
    const PropertyValue data = PropertyValue::data("42");
    ASSERT_NE(text.asString(), nullptr);
    EXPECT_EQ(*text.asString(), "42");
    EXPECT_EQ(text.asInteger(), nullptr);
    EXPECT_EQ(text.asData(), nullptr);
    ASSERT_NE(integer.asInteger(), nullptr);
    EXPECT_EQ(*integer.asInteger(), 42);
    EXPECT_EQ(integer.asReal(), nullptr);
    EXPECT_EQ(integer.asString(), nullptr);
    ASSERT_NE(data.asData(), nullptr);
    EXPECT_EQ(data.asString(), nullptr);
    EXPECT_NE(data, text);  // the same bytes as data and as text are different values
    EXPECT_NE(num(1), PropertyValue::boolean(true));
    EXPECT_NE(num(1), PropertyValue::real(1));

    PropertyValue tree = dict({{"Children", arr({})}});
    // The accessors give pointers into the tree itself, so pushing through them changes tree in
    // place.
    tree.asDictionary()->at("Children").asArray()->push_back(str("leaf"));
    ASSERT_NE(tree.find("Children"), nullptr);
    EXPECT_EQ(*tree.find("Children"), arr({str("leaf")}));
    EXPECT_EQ(tree.find("Missing"), nullptr);
    // Searching a value that is no dictionary gives null, just like a missing key.
    EXPECT_EQ(text.find("Children"), nullptr);
    EXPECT_EQ(PropertyValue(), str(""));

    struct Case {
        PropertyValue value;
        const char* text;
    };
    // Only strings, numbers and booleans have a text form; containers, data and dates give an
    // empty one.
    const Case texts[] = {{str("abc"), "abc"},   {num(-12), "-12"},           {PropertyValue::real(0.5), "0.5"},
                          {PropertyValue::boolean(true), "1"}, {PropertyValue::boolean(false), "0"},
                          {arr({str("a")}), ""}, {PropertyValue::data("x"), ""}, {PropertyValue::date({0}), ""}};
    for (const auto& c : texts) EXPECT_EQ(c.value.text(), c.text);
}

// What other writers put in XML files, beyond what our own writer produces.
TEST(PropertyList, ReadsXMLAsOtherWritersProduceIt) {
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<!-- written by hand -->\n"
        "<plist version='1.0'>\n"
        "<dict>\n"
        "  <key>hex</key><integer> 0x1F </integer>\n"
        "  <key>plus</key><integer>+7</integer>\n"
        "  <key>inf</key><real>-infinity</real>\n"
        "  <key>exp</key><real>2.5E-3</real>\n"
        "  <!-- a comment between entries -->\n"
        "  <key>refs</key><string>&#233;&#x1F600;&lt;&amp;&gt;&quot;&apos;</string>\n"
        "  <key>cdata</key><string>a<![CDATA[<b>&amp;</b>]]>c</string>\n"
        "  <key>data</key><data>\n\tAAEC/v90aWRl\n\td2F0ZXI=\n\t</data>\n"
        "  <key>flag</key><true></true>\n"
        "  <key>empty</key><string/>\n"
        "  <key>date</key><date>2024-02-29T12:34:56Z</date>\n"
        "  <key>dup</key><integer>1</integer><key>dup</key><integer>2</integer>\n"
        "  <key>list</key><array/>\n"
        "</dict>\n"
        "</plist>\n";
    // Worth noting: 0x1F is 31 with the spaces around it ignored, line breaks inside Base64 are
    // skipped, an entity inside CDATA stays literal text, and of two equal keys the later value
    // wins. The date is 8459 days and 45296 seconds after the start of 2001, which is 730902896.
    const PropertyValue expected = dict({
        {"hex", num(31)},
        {"plus", num(7)},
        {"inf", PropertyValue::real(-std::numeric_limits<double>::infinity())},
        {"exp", PropertyValue::real(0.0025)},
        {"refs", str("\xC3\xA9\xF0\x9F\x98\x80<&>\"'")},
        {"cdata", str("a<b>&amp;</b>c")},
        {"data", PropertyValue::data(bytes({0, 1, 2, 0xFE, 0xFF}) + "tidewater")},
        {"flag", PropertyValue::boolean(true)},
        {"empty", str("")},
        {"date", PropertyValue::date({730902896})},
        {"dup", num(2)},
        {"list", arr({})},
    });
    EXPECT_EQ(parsed(xml), expected);
    // A bare value without <plist> around it.
    EXPECT_EQ(parsed("<array><integer>-3</integer></array>"), arr({num(-3)}));
}

// Texts in XML are kept byte for byte, as libplist wrote them into settings files before.
TEST(PropertyList, XMLKeepsTextThatIsNotUTF8) {
    // Holds bytes of 0xE9 that are no UTF-8 and a control character that XML does not allow; both
    // have to come back unchanged.
    const PropertyValue odd = dict({{"name", str("Latin-1 \xE9t\xE9 and \x01")}});
    auto xml = xmlPropertyList(odd);
    ASSERT_TRUE(xml);
    EXPECT_EQ(parsed(*xml), odd);
    std::string error;
    // The binary form stores text as ASCII or UTF-16, so bytes that cannot be decoded have no
    // place in it and the writer refuses.
    EXPECT_FALSE(binaryPropertyList(odd, &error));
    EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
}

TEST(PropertyList, ReadsBinaryFormsPythonNeverWrites) {
    struct Case {
        const char* name;
        std::string file;
        PropertyValue expected;
    };
    // The high half of a marker byte is the type, the low half a size or count. 0x22 is a real of
    // 2^2 = 4 bytes, 0x11 an integer of 2^1 = 2 bytes. 0x63 is three UTF-16 units, the surrogate
    // pair counting as two. 0x5F says the count follows as an integer, here 0x10 0x10, which is
    // 16. 0xD1 with 2 and 0 is a one-entry dictionary with key object 2 and value object 0.
    const Case cases[] = {
        {"float32 real", bplist({bytes({0x22, 0x3F, 0xC0, 0x00, 0x00})}), PropertyValue::real(1.5)},
        {"two-byte integer", bplist({bytes({0x11, 0x01, 0x00})}), num(256)},
        {"negative 16-byte integer", bplist({bytes({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})}),
         num(-2)},
        {"UTF-16 with a surrogate pair", bplist({bytes({0x63, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00})}),
         str("\xC3\xA9\xF0\x9F\x98\x80")},
        {"long count", bplist({bytes({0x5F, 0x10, 0x10}) + "0123456789abcdef"}), str("0123456789abcdef")},
        {"shared leaf", bplist({bytes({0xA2, 1, 1}), bytes({0x51, 'x'})}), arr({str("x"), str("x")})},
        {"two-byte references", bplist({bytes({0xA1, 0, 1}), bytes({0x09})}, 0, 2), arr({PropertyValue::boolean(true)})},
        {"root not first", bplist({bytes({0x08}), bytes({0xD1, 2, 0}), bytes({0x51, 'k'})}, 1),
         dict({{"k", PropertyValue::boolean(false)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.file), c.expected);
    }
}

TEST(PropertyList, MalformedXMLGivesAnError) {
    struct Case {
        std::string xml;
        // A part of the message is enough, so its wording may change around this phrase.
        const char* says;
    };
    // Several rows sit just past a limit: the two integers are one beyond each end of the signed
    // 64-bit range, 2023 has no 29 February, hour 24 does not exist, QUJ is one character short of
    // a Base64 group, and QQ==QQ== goes on after its padding.
    const Case cases[] = {
        {"", "unexpected end"},
        {"garbage", "text where an element"},
        {"<plist>", "unexpected end"},
        {"<plist/>", "empty <plist>"},
        {"<plist><true/><true/></plist>", "more than one value"},
        {"<plist><true/></plist>trailing", "content after"},
        {"<integer>12abc</integer>", "integer"},
        {"<integer></integer>", "integer"},
        {"<integer>9223372036854775808</integer>", "out-of-range integer"},
        {"<integer>-9223372036854775809</integer>", "out-of-range integer"},
        {"<integer>0x</integer>", "integer"},
        {"<real>abc</real>", "malformed real"},
        {"<real>1e999</real>", "malformed real"},
        {"<date>garbage</date>", "malformed date"},
        {"<date>2023-02-29T00:00:00Z</date>", "malformed date"},
        {"<date>2024-01-01T24:00:00Z</date>", "malformed date"},
        {"<data>!!!!</data>", "Base64"},
        {"<data>QUJ</data>", "Base64"},
        {"<data>QQ==QQ==</data>", "Base64"},
        {"<string>&bogus;</string>", "unknown entity"},
        {"<string>&#0;</string>", "character reference"},
        {"<string>&#xD800;</string>", "character reference"},
        {"<string>&#x110000;</string>", "character reference"},
        {"<string>a &amp b</string>", "entity"},
        {"<string>a<b/></string>", "<b> inside <string>"},
        {"<string>abc", "unterminated <string>"},
        {"<string><![CDATA[abc</string>", "unterminated CDATA"},
        {"<uid>1</uid>", "unsupported element <uid>"},
        {"<dict><string>x</string></dict>", "where a <key> was expected"},
        {"<dict><key>a</key></dict>", "without a value"},
        {"<array><key>a</key></array>", "unsupported element <key>"},
        {"<true>x</true>", "text inside <true>"},
        {"<array><true/></dict>", "unexpected </dict>"},
        {"<!-- never closed <true/>", "unterminated comment"},
        {"<plist version=\"1.0><true/></plist>", "unterminated attribute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string error;
        EXPECT_FALSE(parsePropertyList(c.xml, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // rfind with position 0 matches only at the start, so this requires the message to begin
        // with that prefix, which also announces the byte position.
        EXPECT_EQ(error.rfind("malformed XML property list at byte ", 0), 0u) << error;
    }
}

TEST(PropertyList, MalformedBinaryGivesAnError) {
    struct Case {
        const char* name;
        std::string file;
        const char* says;
    };
    std::string badRoot = bplist({bytes({0x09})});
    // The trailer is the last 32 bytes and the root's index fills its bytes 16 to 23. The lowest
    // of these is byte 23, which is 9 from the end of the file.
    badRoot[badRoot.size() - 9] = 1;  // the root's index, past the one object
    std::string pastTable = bplist({bytes({0x09})});
    // The table stands right before the trailer, so its single entry is the 33rd byte from the
    // end. The file has 42 bytes and the trailer starts at 10.
    pastTable[pastTable.size() - 33] = 40;  // the one offset, pointing into the trailer
    // The 16-byte integer has the value 2^63, one more than a signed 64-bit number holds. The
    // string announces 0x03E8 = 1000 characters and brings 3. The huge count is all ones, so
    // arithmetic on it could wrap around and pass a careless bounds check. The two-step cycle goes
    // from the array to the dictionary and back through the dictionary's value.
    const Case cases[] = {
        {"no header", "bplist", "too short"},
        {"other version", "bplist15" + std::string(40, '\0'), "header"},
        {"only a trailer", "bplist00" + std::string(33, '\0'), "bad offset or reference size"},
        {"root out of range", badRoot, "root object out of range"},
        {"offset past the objects", pastTable, "object offset outside"},
        {"missing object", bplist({bytes({0xA1, 5})}), "reference to a missing object"},
        {"array containing itself", bplist({bytes({0xA1, 0})}), "contains itself"},
        {"cycle through two", bplist({bytes({0xA1, 1}), bytes({0xD1, 2, 0}), bytes({0x51, 'k'})}), "contains itself"},
        {"integer key", bplist({bytes({0xD1, 1, 1}), bytes({0x10, 3})}), "key that is not a string"},
        {"null", bplist({bytes({0x00})}), "unsupported object type 0x00"},
        {"uid", bplist({bytes({0x80, 1})}), "unsupported object type 0x80"},
        {"set", bplist({bytes({0xC0})}), "unsupported object type 0xc0"},
        {"unsigned 64-bit integer", bplist({bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0})}),
         "integer out of the 64-bit range"},
        {"bad integer size", bplist({bytes({0x15, 0, 0})}), "malformed integer"},
        {"string past the end", bplist({bytes({0x5F, 0x11, 0x03, 0xE8}) + "abc"}), "runs past"},
        {"huge count", bplist({bytes({0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}), "runs past"},
        {"count not an integer", bplist({bytes({0x5F, 0x51, 'a'})}), "malformed count"},
        {"non-ASCII in ASCII", bplist({bytes({0x51, 0xE9})}), "non-ASCII"},
        {"lone surrogate", bplist({bytes({0x61, 0xD8, 0x3D})}), "unpaired surrogate"},
        {"real of odd size", bplist({bytes({0x21, 0, 0})}), "unsupported object type 0x21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(parsePropertyList(c.file, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// Every cut of a valid file fails cleanly, and no damaged byte makes the reader misbehave
// (the sanitizer build checks the reads).
TEST(PropertyList, TruncatedAndDamagedFilesNeverCrash) {
    // Mixes one-byte and larger numbers, UTF-16 and ASCII texts, data, a date and containers, so
    // that cuts and damage hit many kinds of object.
    const PropertyValue value =
        dict({{"name", str("caf\xC3\xA9")}, {"list", arr({num(-1), num(70000), PropertyValue::real(0.5)})},
              {"blob", PropertyValue::data("abc")}, {"when", PropertyValue::date({1})}, {"ok", PropertyValue::boolean(true)}});
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        auto file = binary ? binaryPropertyList(value) : xmlPropertyList(value);
        ASSERT_TRUE(file);
        // In XML the file is complete once </plist>, which is 8 characters, has been read, so only
        // cuts before its end must fail. The binary trailer is found from the end, so there every
        // cut counts.
        const size_t end = binary ? file->size() : file->rfind("</plist>") + 8;
        for (size_t n = 0; n < end; ++n) {
            std::string error;
            EXPECT_FALSE(parsePropertyList(std::string_view(*file).substr(0, n), &error)) << n;
            EXPECT_FALSE(error.empty());
        }
        // The result is ignored because some changes still give a valid file, such as another
        // letter in a text. Of the values tried, 0xAF is the marker of an array whose count
        // follows, which sends the reader off to read a size from unrelated bytes.
        for (size_t i = 0; i < file->size(); ++i)
            for (char b : {'\0', '\x0F', '\x7F', '\xAF', '\xFF'}) {
                // A new copy each time, so that exactly one byte differs from the valid file.
                std::string damaged = *file;
                damaged[i] = b;
                (void)parsePropertyList(damaged);
            }
    }
}

// Gives exactly depth arrays, the innermost empty, as a bare value without a <plist> around it.
std::string nestedXML(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<array>";
    for (int i = 0; i < depth; ++i) s += "</array>";
    return s;
}

// Arrays 0 .. depth-1, each holding the next.
std::string nestedBinary(int depth) {
    std::vector<std::string> objects;
    for (int i = 0; i < depth; ++i) {
        // 0xA1 is an array of one element, 0xA0 an empty one; the last object is empty and ends
        // the chain.
        std::string o = i + 1 < depth ? bytes({0xA1}) : bytes({0xA0});
        if (i + 1 < depth)
            for (int k = 3; k >= 0; --k) o += static_cast<char>((i + 1) >> (8 * k) & 0xFF);
        objects.push_back(o);
    }
    // Offsets outgrow one byte here: lay the file out with four-byte offsets and references.
    std::string out = "bplist00";
    // Each object but the last takes 5 bytes, so at a depth of 512 the last one begins at 8 + 511
    // * 5 = 2563.
    std::vector<std::uint32_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out += o;
    }
    const size_t table = out.size();
    for (auto off : offsets)
        for (int k = 3; k >= 0; --k) out += static_cast<char>(off >> (8 * k) & 0xFF);
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    for (int k = 0; k < 8; ++k) {
        // Bytes 8 to 15 hold the number of objects, which equals depth, and bytes 24 to 31 the
        // table's position. The root index between them stays zero, so object 0, the outermost
        // array, is the root.
        trailer[15 - k] = static_cast<char>(static_cast<std::uint64_t>(depth) >> (8 * k) & 0xFF);
        trailer[31 - k] = static_cast<char>(static_cast<std::uint64_t>(table) >> (8 * k) & 0xFF);
    }
    return out + trailer;
}

TEST(PropertyList, NestingIsBoundedForHostileInput) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // Both builders take an int and return a string, so the choice gives a plain function
        // pointer and one loop body serves both forms.
        auto make = binary ? nestedBinary : nestedXML;
        std::string error;
        // 512 and 513 pin the limit exactly: the first must be read, the second refused with the
        // limit named in the message.
        auto deepest = parsePropertyList(make(512), &error);
        ASSERT_TRUE(deepest) << error;
        EXPECT_FALSE(parsePropertyList(make(513), &error));
        EXPECT_NE(error.find("nested deeper than 512"), std::string::npos) << error;
        // Deep enough to exhaust any thread's stack in a reader that recursed without a bound.
        EXPECT_FALSE(parsePropertyList(make(200000), &error));
        EXPECT_NE(error.find("nested deeper than 512"), std::string::npos) << error;

        // What is read can be written again, and nothing deeper.
        EXPECT_TRUE(binaryPropertyList(*deepest));
        EXPECT_TRUE(xmlPropertyList(*deepest));
        // One more array around the deepest readable value makes 513 levels. The writers must
        // refuse it, or they would produce files that the reader rejects.
        PropertyValue deeper = arr({*deepest});
        EXPECT_FALSE(binaryPropertyList(deeper, &error));
        EXPECT_NE(error.find("nested deeper than 512"), std::string::npos) << error;
        EXPECT_FALSE(xmlPropertyList(deeper));
    }
}

// Each level refers twice to the next: 64 levels would expand to 2^64 values.
TEST(PropertyList, SharedContainersCannotExplode) {
    // Object i is an array holding object i + 1 twice, and object 64 is the value true. There is
    // no cycle, so a check for self-containment does not stop it, and at 65 levels it stays within
    // the depth limit. The objects take 193 bytes, which keeps the offsets within one byte.
    std::vector<std::string> objects;
    for (int i = 0; i < 64; ++i) objects.push_back(bytes({0xA2, i + 1, i + 1}));
    objects.push_back(bytes({0x09}));
    std::string error;
    EXPECT_FALSE(parsePropertyList(bplist(objects), &error));
    // Sharing as such is allowed, as the shared leaf case above shows; what is refused is sharing
    // so often that the expanded tree would outgrow the file.
    EXPECT_NE(error.find("shared more often"), std::string::npos) << error;
}

TEST(PropertyList, ValuesTheFormsCannotHoldAreRefused) {
    struct Case {
        const char* name;
        PropertyValue value;
        // Whether the XML writer takes the value. It keeps bytes that are no UTF-8, but refuses a
        // NUL and the out-of-range dates as the binary writer does.
        bool xmlOk;
        const char* says;
    };
    // The explicit length 3 keeps the NUL inside the string. C0 AF is a slash spelled in two bytes
    // instead of one, and ED A0 80 encodes U+D800, half of a surrogate pair; strict UTF-8 allows
    // neither. The second date is one second below -2^31.
    const Case cases[] = {
        {"NUL in a string", PropertyValue::string(std::string("a\0b", 3)), false, "NUL"},
        {"NUL in a key", dict({{std::string("a\0b", 3), num(1)}}), false, "NUL"},
        {"invalid UTF-8", str("ab\xE2"), true, "not UTF-8"},
        {"overlong UTF-8", str("\xC0\xAF"), true, "not UTF-8"},
        {"encoded surrogate", str("\xED\xA0\x80"), true, "not UTF-8"},
        {"key not UTF-8", dict({{"\xFF", num(1)}}), true, "not UTF-8"},
        {"date past 2069", PropertyValue::date({63113904000.0}), false, "68 years"},
        {"date before 1932", PropertyValue::date({-2147483649.0}), false, "68 years"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(binaryPropertyList(c.value, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(xmlPropertyList(c.value).has_value(), c.xmlOk);
    }
    // Just inside the limits: a fraction of a second before 2001 survives, and so does 2^31 - 1,
    // the last whole second accepted.
    EXPECT_EQ(parsed(*binaryPropertyList(PropertyValue::date({-0.25}))), PropertyValue::date({-0.25}));
    EXPECT_EQ(parsed(*binaryPropertyList(PropertyValue::date({2147483647}))), PropertyValue::date({2147483647}));
}

TEST(PropertyList, StringDictionaryReadsEveryTypeAsText) {
    auto flat = parseStringPlist(
        "<plist><dict><key>s</key><string>x</string><key>i</key><integer>-4</integer>"
        "<key>r</key><real>0.5</real><key>t</key><true/><key>f</key><false/>"
        "<key>a</key><array><string>lost</string></array></dict></plist>");
    ASSERT_TRUE(flat);
    // The array becomes an empty text, and its content is lost without an error, because every
    // value is turned into text the way text() does it.
    EXPECT_EQ(*flat, (StringDictionary{{"s", "x"}, {"i", "-4"}, {"r", "0.5"}, {"t", "1"}, {"f", "0"}, {"a", ""}}));
    // The root must be a dictionary; another valid value gives no result, just as unreadable input
    // does.
    EXPECT_FALSE(parseStringPlist("<plist><array/></plist>"));
    EXPECT_FALSE(parseStringPlist(""));
}

// Python's plistlib is the independent reader and writer: a file with every type crosses both ways.
constexpr const char* kPythonValue = R"PY(
import datetime, plistlib, sys
expected = {
    "string": "caf\u00e9 \u2615 \U0001F600 <&>",
    "empty": "",
    "integer": 42,
    "negative": -7,
    "large": 2**40 + 3,
    "max": 2**63 - 1,
    "min": -2**63,
    "real": 3.25,
    "inexact": 0.1,
    "yes": True,
    "no": False,
    "date": datetime.datetime(2024, 2, 29, 12, 34, 56),
    "old": datetime.datetime(1999, 12, 31, 23, 59, 59),
    "data": bytes([0, 1, 2, 0xFE, 0xFF]) + b"tidewater",
    "array": [1, "two", [3.5, {"k": False}], {}],
    "dict": {"nested": {"deeper": ["x", b""]}, "": "empty key"},
    "emptyArray": [],
}
)PY";

// The counterpart of the Python dictionary above, entry by entry; the two must be changed
// together. "large" is 2^40 + 3 = 1099511627779, and the dates are the Python ones as seconds from
// the start of 2001.
PropertyValue everyType() {
    return dict({
        {"string", str("caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80 <&>")},
        {"empty", str("")},
        {"integer", num(42)},
        {"negative", num(-7)},
        {"large", num(1099511627779)},
        {"max", num(9223372036854775807)},
        {"min", num(std::numeric_limits<std::int64_t>::min())},
        {"real", PropertyValue::real(3.25)},
        {"inexact", PropertyValue::real(0.1)},
        {"yes", PropertyValue::boolean(true)},
        {"no", PropertyValue::boolean(false)},
        {"date", PropertyValue::date({730902896})},
        {"old", PropertyValue::date({-31622401})},
        {"data", PropertyValue::data(bytes({0, 1, 2, 0xFE, 0xFF}) + "tidewater")},
        {"array", arr({num(1), str("two"), arr({PropertyValue::real(3.5), dict({{"k", PropertyValue::boolean(false)}})}),
                       dict({})})},
        {"dict", dict({{"nested", dict({{"deeper", arr({str("x"), PropertyValue::data("")})}})}, {"", str("empty key")}})},
        {"emptyArray", arr({})},
    });
}

// The script is the shared definition of expected followed by body, and it gets the scratch folder
// as its first argument. The result is the status from std::system: 0 when the script ended
// normally, something else when it raised an exception or called sys.exit(5).
int runPython(const ScratchDir& dir, const std::string& body) {
    test::writeFile(dir / "check.py", std::string(kPythonValue) + body);
    std::string cmd = "/usr/bin/python3 " + (dir / "check.py").string() + " " + dir.path().string();
    return std::system(cmd.c_str());
}

TEST(PropertyList, PythonPlistlibReadsWhatWeWrite) {
    ScratchDir dir;
    auto xml = xmlPropertyList(everyType());
    auto binary = binaryPropertyList(everyType());
    // Both must hold a value before they are dereferenced below.
    ASSERT_TRUE(xml && binary);
    test::writeFile(dir / "ours.xml", *xml);
    test::writeFile(dir / "ours.bplist", *binary);
    // The script prints what differs before it exits with a failure, so the test log shows the
    // value Python read.
    EXPECT_EQ(runPython(dir, R"PY(
for name in ("ours.xml", "ours.bplist"):
    with open(sys.argv[1] + "/" + name, "rb") as f:
        got = plistlib.load(f)
    if got != expected:
        print(name, "differs:", got)
        sys.exit(5)
)PY"),
              0);
}

TEST(PropertyList, WeReadWhatPythonPlistlibWrites) {
    ScratchDir dir;
    // Three files are written: the full value in both forms, and a list with 2^64 - 1, which fits
    // an unsigned 64-bit number but not the signed one used here.
    ASSERT_EQ(runPython(dir, R"PY(
with open(sys.argv[1] + "/theirs.xml", "wb") as f:
    plistlib.dump(expected, f, fmt=plistlib.FMT_XML)
with open(sys.argv[1] + "/theirs.bplist", "wb") as f:
    plistlib.dump(expected, f, fmt=plistlib.FMT_BINARY)
with open(sys.argv[1] + "/unsigned.bplist", "wb") as f:
    plistlib.dump([2**64 - 1], f, fmt=plistlib.FMT_BINARY)
)PY"),
              0);
    for (const char* name : {"theirs.xml", "theirs.bplist"}) {
        SCOPED_TRACE(name);
        std::string error;
        auto value = readPropertyList(dir / name, &error);
        ASSERT_TRUE(value) << error;
        // Compared with the C++ copy of the value and not with a file, since writers may lay out
        // the same value differently.
        EXPECT_EQ(*value, everyType());
    }
    // Beyond the signed 64-bit range: said plainly rather than wrapped.
    std::string error;
    // Taken as signed 64 bits this number would come out as -1, so the reader has to report it.
    EXPECT_FALSE(readPropertyList(dir / "unsigned.bplist", &error));
    EXPECT_NE(error.find("integer out of the 64-bit range"), std::string::npos) << error;
    // A file that cannot be opened gives a message of its own, distinct from those about malformed
    // content.
    EXPECT_FALSE(readPropertyList(dir / "missing.plist", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(PropertyList, NulInsideAKeyOrATextNeitherAbortsNorChangesOnTheWayBack) {
    // Python plistlib's binary form of {"b\u00e4d\0key": "x", "fine": "y", "name": "c\u00e9\0d"}: both texts
    // with a non-ASCII letter are stored as UTF-16, which spells the NUL as a character.
    const std::string binary(
        "bplist00\xd3\x01\x02\x03\x04\x05\x06\x67\x00\x62\x00\xe4\x00\x64\x00\x00\x00\x6b\x00\x65\x00\x79"
        "\x54\x66\x69\x6e\x65\x54\x6e\x61\x6d\x65\x51\x78\x51\x79\x64\x00\x63\x00\xe9\x00\x00\x00\x64\x08"
        "\x0f\x1e\x23\x28\x2a\x2c\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x35",
        92);
    // The length is passed because the bytes contain NULs. It adds up to 53 bytes of header and
    // objects, 7 one-byte offsets and the 32-byte trailer. In the first key, 0x67 announces seven
    // UTF-16 units, the NUL being one of them.
    std::string error;
    auto value = parsePropertyList(binary, &error);
    ASSERT_TRUE(value) << error;
    // A neighbour of the key with the NUL must stay reachable under its own name, which shows that
    // the odd key did not spoil the rest of the dictionary.
    ASSERT_TRUE(value->find("fine"));
    EXPECT_EQ(value->find("fine")->text(), "y");
    // Whatever the writers accept reads back unchanged; what they cannot hold they refuse.
    if (auto xml = xmlPropertyList(*value)) { EXPECT_EQ(parsePropertyList(*xml).value_or(PropertyValue()), *value); }
    // A refusal by the writer counts as correct here; only a file it did produce has to read back
    // as an equal value.
    if (auto bin = binaryPropertyList(*value)) { EXPECT_EQ(parsePropertyList(*bin).value_or(PropertyValue()), *value); }
}

}  // namespace
}  // namespace tw::platform
