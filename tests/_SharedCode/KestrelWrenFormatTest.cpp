/*
 * Tests the number, size and currency texts and the lookup of MIME types. Plain conversions are
 * compared with fixed strings. Locale-dependent ones run in a fixture that changes ICU's
 * process-wide default locale and puts it back afterwards. The MIME tests read the bundled
 * property list, then point the resource directory elsewhere to reach the fallback, and finally
 * check the list itself with xmllint and Python.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <unicode/locid.h>

#include "_SharedCode/KestrelWren.h"
#include "platform/PropertyList.h"
#include "platform/Sandbox.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

TEST(KestrelWrenFormat, FileSizeTexts) {
    // Zero gives an empty text. The unit changes to KB at 1000 although the divisor is 1024, so
    // 1000 / 1024 = 0.98 shows as 1.0 KB. MB starts at exactly 1048576, so one byte less still
    // reads 1024.0 KB, and 5 GiB stays in MB.
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "1 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {1023, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {5.0 * 1024 * 1024 * 1024, "5120.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(myFileSize(c.bytes), c.text) << c.bytes;
}

TEST(KestrelWrenFormat, PlainNumberTexts) {
    EXPECT_EQ(itostr(-42), "-42");
    EXPECT_EQ(myI2Str(7), "7");
    EXPECT_EQ(fmtInt(0), "0");
    // The value is 5 * 2^30, which would be cut short if it passed through a 32-bit integer.
    EXPECT_EQ(ltostr(5368709120ll), "5368709120");
    // Floating values get six decimals, as with printf's %f, while d0tostr rounds to a whole
    // number.
    EXPECT_EQ(ftostr(1.5), "1.500000");
    EXPECT_EQ(dtostr(-0.25), "-0.250000");
    EXPECT_EQ(d0tostr(2.6), "3");
}

TEST(KestrelWrenFormat, BoxedNumberDescriptions) {
    using platform::PropertyValue;
    // Reals print no more digits than they need: 0.1 stays 0.1 and 100 has no decimal point.
    // Booleans become 1 or 0, and a string passes through unchanged.
    const struct {
        PropertyValue number;
        const char* text;
    } cases[] = {
        {PropertyValue::integer(0), "0"},
        {PropertyValue::integer(-42), "-42"},
        {PropertyValue::integer(5368709120ll), "5368709120"},
        {PropertyValue::real(1.5), "1.5"},
        {PropertyValue::real(0.1), "0.1"},
        {PropertyValue::real(100), "100"},
        {PropertyValue::real(3.141592653589793), "3.141592653589793"},
        {PropertyValue::real(-2.5e-7), "-2.5e-07"},
        {PropertyValue::boolean(true), "1"},
        {PropertyValue::boolean(false), "0"},
        {PropertyValue::string("12 KB"), "12 KB"},
    };
    for (const auto& c : cases) EXPECT_EQ(numtostr(c.number), c.text) << c.text;
}

// The default locale belongs to the whole process, so it is saved before a test and restored after
// it; otherwise later tests would inherit the last one used.
class LocaleFormat : public ::testing::Test {
protected:
    void SetUp() override { saved_ = icu::Locale::getDefault(); }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    static void use(const char* locale) {
        // ICU functions return without doing anything if the status passed in already holds an
        // error, so it must start at zero.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
    }
    icu::Locale saved_;
};

TEST_F(LocaleFormat, DecimalStyleFollowsUserLocale) {
    use("en_US");
    EXPECT_EQ(myIFmt(1234567), "1,234,567");
    EXPECT_EQ(myNumberToStr(-1000), "-1,000");
    EXPECT_EQ(lldtostr(5368709120ll), "5,368,709,120");
    EXPECT_EQ(myUIFmt(4294967295u), "4,294,967,295");
    // Without a given count, the number of decimals varies with the value: two for 1234.567, one
    // for 12345.67 and six for 0.00001234.
    EXPECT_EQ(myFloatToStr(1234.567), "1,234.57");
    EXPECT_EQ(myFloatToStr(12345.67), "12,345.7");
    EXPECT_EQ(myFloatToStr(0.005), "0.005");
    EXPECT_EQ(myFloatToStr(0.00001234), "0.000012");
    // The value -1.25 lies exactly halfway between two results with one decimal, and the even
    // digit 2 wins.
    EXPECT_EQ(myFloatToStr(-1.25), "-1.2");  // half-even
    EXPECT_EQ(myFloatToStr(5.0), "5");
    // A given count is exact, so the trailing zero is kept, unlike 5.0 above.
    EXPECT_EQ(myFloatToStr(2.5, 2), "2.50");
    EXPECT_EQ(myFloatToStr(2.45, 1, RoundingMode::Up), "2.5");
    EXPECT_EQ(myFloatToStr(2.45, 1, RoundingMode::Down), "2.4");
    EXPECT_EQ(myFloatToStr4(3.14159265), "3.1416");
    EXPECT_EQ(myIntValue("1,234"), 1234);
    EXPECT_EQ(myIntValue(" 42 "), 42);
    // Trimmed text longer than ICU keeps inline: the trim must own its copy.
    EXPECT_EQ(myIntValue(std::string(40, ' ') + "1" + std::string(40, '\n')), 1);
    // Text after the digits makes the whole string invalid and gives 0, not the leading 12.
    EXPECT_EQ(myIntValue("12abc"), 0);
    EXPECT_EQ(myIntValue(""), 0);
    EXPECT_EQ(myCurrencySymbol(), "$");
    EXPECT_EQ(myNumberToStrDollars(1500), "$1,500");
    EXPECT_EQ(myNumberToStrDollarsAndCents(1234.5), "$1,234.50");
    use("de_DE");
    EXPECT_EQ(myIFmt(1234567), "1.234.567");
    EXPECT_EQ(myFloatToStr(2.5, 2), "2,50");
    // The point groups thousands in German, so the same text that would be a fraction in English
    // reads as 1234.
    EXPECT_EQ(myIntValue("1.234"), 1234);
    EXPECT_EQ(myCurrencySymbol(), "€");
    // An explicit locale wins over the German default that is still set here.
    EXPECT_EQ(myCurrencySymbolForLocale("en_GB"), "£");
    EXPECT_EQ(myStringCurrencyAmount(3.5, "en_US"), "$3.50");
}

TEST(KestrelWrenMime, TypesComeFromTheBundleTable) {
    // Upper-case extensions are found too. Doc.pdf.old gets the PDF type although pdf is not its
    // last extension, while a.tar.gz gets the type for gz.
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"index.html", "text/html"},  {"PHOTO.JPG", "image/jpeg"}, {"song.mp3", "audio/mpeg"},
        {"a.tar.gz", "application/gzip"}, {"Doc.pdf.old", "application/pdf"}, {"notes.txt", "text/plain"},
        {"movie.MOV", "video/quicktime"}, {"archive.zip", "application/zip"},
    };
    for (const auto& c : cases) EXPECT_EQ(myMimeType(c.name), c.type) << c.name;
    test::LogCapture log;
    EXPECT_EQ(myMimeType("thing.nosuchtype"), "application/octet-stream");
    // A name without any extension gets the same general type as one with an unknown extension.
    EXPECT_EQ(myMimeType("README"), "application/octet-stream");
    EXPECT_TRUE(log.contains("****** type not found: nosuchtype  Check that mime-types.plist is included properly ******"));
}

TEST(KestrelWrenMime, MissingTableFallsBack) {
    // This empty directory stands in as the resource directory, so there is no table to find. One
    // kept from an earlier lookup must not answer here, or index.html would still get its type.
    test::ScratchDir dir("mime");
    ::setenv("TIDEWATER_RESOURCES", dir.path().c_str(), 1);
    test::LogCapture log;
    EXPECT_EQ(myMimeType("index.html"), "application/octet-stream");
    ::unsetenv("TIDEWATER_RESOURCES");
    EXPECT_TRUE(log.contains("type not found: html"));
}

TEST(KestrelWrenMime, TableIsAValidPropertyList) {
    const std::string table = (platform::Sandbox::resources() / "mime-types.plist").string();
    EXPECT_EQ(std::system(("xmllint --noout " + table).c_str()), 0);
    // Checks the properties lookups rely on: lower-case keys without dots, and values that contain
    // a slash. A failed assertion makes Python exit with a non-zero status.
    const std::string check =
        "python3 -c 'import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],\"rb\"))\n"
        "assert isinstance(d,dict) and len(d)>50\n"
        "assert all(k==k.lower() and \".\" not in k and \"/\" in v for k,v in d.items())' " + table;
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace tw
