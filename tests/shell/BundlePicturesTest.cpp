/*
 * Holds the bundle's pictures and the picture names written in the sources against one list,
 * bundle-pictures.txt. The list is read afresh before each test; one test loads the listed
 * pictures at two screen scales, the other scans the source folders with regular expressions and
 * compares the names found. Loading depends on the current device, which is shared state: a test
 * sets its scale before each load, and the teardown puts the plain phone back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Sandbox.h"
#include "platform/graphics/UIImage.h"
#include "support/Regex.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace tw::test {
namespace {

using platform::UIImage;

struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
};

struct PictureList {
    std::vector<Picture> pictures;
    std::map<std::string, std::string> elsewhere;  // picture names in the code that the bundle does not hold
    // Gathered while reading and turned into test failures by SetUp, so one bad line does not stop
    // the rest from being read.
    std::vector<std::string> faults;
};

// Relies on TW_TESTS_DIR having no trailing slash: the parent of "a/tests" is "a", but that of
// "a/tests/" is "a/tests".
fs::path sourceRoot() { return fs::path(TW_TESTS_DIR).parent_path(); }

// "tab-progress-{0..11}.png" stands for tab-progress-0.png ... tab-progress-11.png.
std::vector<std::string> expanded(const std::string& name) {
    static const std::regex range(R"(\{(\d+)\.\.(\d+)\})");
    std::smatch m;
    if (!std::regex_search(name, m, range)) return {name};
    std::vector<std::string> names;
    // Both ends are included, so "x-{0..2}.png" gives three names; a range whose first number is
    // the larger gives none.
    for (int i = std::stoi(m[1]); i <= std::stoi(m[2]); ++i)
        names.push_back(m.prefix().str() + std::to_string(i) + m.suffix().str());
    return names;
}

PictureList readList() {
    PictureList list;
    std::ifstream in(fs::path(TW_TESTS_DIR) / "shell" / "bundle-pictures.txt");
    // Reading goes on after this fault, but the loop below ends at once and the list stays empty.
    if (!in) list.faults.push_back("tests/shell/bundle-pictures.txt cannot be read");
    static const std::regex picture(R"(^(\S+)\s+(\d+)x(\d+)\s*$)");
    static const std::regex elsewhere(R"(^(\S+)\s+--\s+(.+)$)");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::smatch m;
        if (std::regex_match(line, m, picture)) {
            // Every name of a range gets the one size on its line.
            for (const auto& name : expanded(m[1])) list.pictures.push_back({name, std::stoi(m[2]), std::stoi(m[3])});
        } else if (std::regex_match(line, m, elsewhere)) {
            list.elsewhere[m[1]] = m[2];
        } else {
            list.faults.push_back("unreadable line: " + line);
        }
    }
    return list;
}

// Every picture name written in the product's code, with the first file that writes it. Names in
// comments do not count; a name without extension given to imageNamed means ".png".
std::map<std::string, std::string> namesInTheCode() {
    static const std::regex comment(R"((^|\s)//.*$)");
    // The raw strings use the delimiter "re" because the patterns themselves contain a parenthesis
    // followed by a quote, which would end a plain raw string.
    static const std::regex withExtension(R"re("([^"\s]*[A-Za-z0-9_]\.png)")re");
    // The dot is not among the allowed characters, so a name written with its extension is left to
    // the pattern above and never becomes "x.png.png".
    static const std::regex bare(R"re(imageNamed\("([A-Za-z0-9_@-]+)"\))re");
    std::map<std::string, std::string> names;
    for (const char* folder : {"_SharedCode", "platform", "protocols", "remote", "shell", "localfiles", "editors"}) {
        for (const auto& entry : fs::recursive_directory_iterator(sourceRoot() / folder)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path());
            std::string line;
            const std::string where = fs::relative(entry.path(), sourceRoot()).string();
            while (std::getline(in, line)) {
                line = std::regex_replace(line, comment, "");
                // emplace keeps the entry already there. Directory order is unspecified, so for a
                // name used in several files the one reported may differ between machines.
                for (std::sregex_iterator it(line.begin(), line.end(), withExtension), end; it != end; ++it)
                    names.emplace((*it)[1], where);
                for (std::sregex_iterator it(line.begin(), line.end(), bare), end; it != end; ++it)
                    names.emplace((*it)[1].str() + ".png", where);
            }
        }
    }
    return names;
}

class BundlePicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        list = readList();
        for (const auto& fault : list.faults) ADD_FAILURE() << fault;
    }
    void TearDown() override { platform::Device::setCurrent(platform::DeviceInfo::phoneDevice()); }
    // Starts from a fresh phone device each time, so only the scale differs from the default.
    static void useScale(double scale) {
        auto device = platform::DeviceInfo::phoneDevice();
        device.screenScale = scale;
        platform::Device::setCurrent(device);
    }
    PictureList list;
};

TEST_F(BundlePicturesTest, EveryListedPictureIsThereAtItsSize) {
    // With an empty list the loop would check nothing and the test would pass.
    ASSERT_FALSE(list.pictures.empty());
    for (const auto& p : list.pictures) {
        // The round before left the scale at 2, and the listed sizes are compared with the picture
        // loaded at scale 1.
        useScale(1);
        const auto image = UIImage::imageNamed(p.name);
        if (!image) {
            ADD_FAILURE() << "missing picture: " << p.name;
            continue;
        }
        EXPECT_EQ(image->pixelWidth(), p.width) << p.name;
        EXPECT_EQ(image->pixelHeight(), p.height) << p.name;
        // A sharper picture for the scale-2 screen covers the same points.
        useScale(2);
        const auto sharp = UIImage::imageNamed(p.name);
        ASSERT_TRUE(sharp) << p.name;
        EXPECT_EQ(sharp->size(), image->size()) << p.name << " at scale 2";
    }
}

TEST_F(BundlePicturesTest, EveryPictureNameInTheCodeIsListed) {
    std::set<std::string> listed;
    for (const auto& p : list.pictures) listed.insert(p.name);
    const auto names = namesInTheCode();
    // One name known to be in the code serves as a probe: if the folders or patterns stopped
    // matching, the loop below would have nothing to check.
    ASSERT_TRUE(names.count("computer-lock2.png")) << "the scan of the code found nothing";
    for (const auto& [name, where] : names)
        EXPECT_TRUE(listed.count(name) || list.elsewhere.count(name))
            << name << " (" << where << ") is not in tests/shell/bundle-pictures.txt";
    // A name said to live elsewhere must not shadow a bundle picture, nor stay listed once unused.
    for (const auto& [name, reason] : list.elsewhere) {
        EXPECT_FALSE(listed.count(name)) << name;
        EXPECT_TRUE(names.count(name)) << name << " is no longer in the code";
    }
}

}  // namespace
}  // namespace tw::test
