/*
 * Checks the permission editor three ways: its parser alone, its result for real files against
 * what stat reports, and its buttons on screen. An editor takes the mode column of an ls listing
 * in attribIn, and Save passes it to the done target, which records the octal text in told and the
 * number in bits. Only the nine read, write and execute bits take part, so set-id and sticky bits
 * drop out of each comparison.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "FormScreenTest.h"
#include "_SharedCode/ChmodViewController.h"

namespace tw::test {
namespace {

// A lower-case s or t stands for a special bit over execute and a capital one for the bit without
// it, so "-rwSr--r--" gives rw-, r--, r--, which is 0644. An eleventh character is accepted and
// changes nothing. Text that isn't a mode yields nullopt, which keeps it apart from a valid mode
// of 0.
TEST(ChmodPermissionText, ModeCharactersGrantOrNot) {
    struct Case { const char* text; std::optional<int> bits; };
    const Case cases[] = {
        {"drwxr-x---", 0750},
        {"-rw-r--r--", 0644},
        {"-rwsr-xr-x", 0755},   // set-user-id over execute
        {"-rwSr--r--", 0644},   // set-user-id without execute
        {"drwxrwxrwt", 0777},   // sticky over execute
        {"drwxrwxr-T", 0774},   // sticky without execute
        {"-rw-r-----+", 0640},  // access list mark
        {"-rw-r--r--@", 0644},  // extended attributes mark
        {"-rw-r--r--.", 0644},  // security context mark
        {"lrwxrwxrwx", 0777},
        {"", std::nullopt},
        {"rwxr-xr-x", std::nullopt},    // nine characters: no type
        {"-rwx?-x---", std::nullopt},   // not a mode character
        {"total 12 foo", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ChmodViewController::permissionsFromText(c.text), c.bits);
    }
}

class ChmodViewControllerTest : public FormScreenTest {
protected:
    std::shared_ptr<ChmodViewController> editor(const std::string& attribIn) {
        auto e = std::make_shared<ChmodViewController>();
        e->name = "notes.txt";
        e->attribIn = attribIn;
        e->setDoneTarget([this](ChmodViewController& c) {
            told.push_back(c.attributes());
            bits.push_back(c.attribInt());
        });
        return e;
    }
    std::vector<int> bits;
};

TEST_F(ChmodViewControllerTest, ReadsRealFilesAsStatDoes) {
    namespace fs = std::filesystem;
    struct Made { const char* name; mode_t mode; bool folder; bool acl; };
    const Made made[] = {
        {"owner-group", 0750, true, false}, {"plain", 0644, false, false}, {"setuid", 04755, false, false},
        {"sticky", 01777, true, false},     {"listed", 0640, false, true},
    };
    // The shell prints the tool's path if it exists and nothing otherwise.
    bool haveAcl = !commandOutput("command -v setfacl").empty();
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        if (m.acl && !haveAcl) continue;
        fs::path path = scratch.path() / m.name;
        if (m.folder) fs::create_directory(path); else writeFile(path, "x");
        // The mode is set after creation because the umask would cut bits from one given at
        // creation.
        ASSERT_EQ(::chmod(path.c_str(), m.mode), 0);
        std::string quoted = "'" + path.string() + "'";
        if (m.acl) commandOutput("setfacl -m u:nobody:r " + quoted);
        std::string listing = commandOutput("ls -ld " + quoted + " | cut -d' ' -f1");
        while (!listing.empty() && (listing.back() == '\n' || listing.back() == ' ')) listing.pop_back();
        if (m.acl) {
            // Ten mode characters plus the access list mark; this proves that setfacl took effect
            // before the editor is tried.
            EXPECT_EQ(listing.size(), 11u) << listing;
        }
        // stat prints octal digits, so 4755 is read in base 8 and masked to 0755.
        int stat = std::stoi(commandOutput("stat -c %a " + quoted), nullptr, 8) & 0777;

        // Emptied for each file, so the comparison below also proves that Save told exactly once.
        told.clear();
        bits.clear();
        auto e = editor(listing);
        push(e);
        ASSERT_TRUE(driver.tap("Save")) << driver.lastError();
        EXPECT_EQ(bits, std::vector<int>{stat}) << listing;
        EXPECT_FALSE(onTop(e));
    }
    // Skipping comes last, after the files without an access list have been checked.
    if (!haveAcl) GTEST_SKIP() << "setfacl is missing (package acl): the file with an access list was not tried";
}

TEST_F(ChmodViewControllerTest, TogglesPresetsAndTheLabel) {
    auto e = editor("drwxr-x---");
    push(e);
    EXPECT_EQ(e->title(), "notes.txt");
    EXPECT_EQ(e->ispermLabel()->text(), "= 750");
    // 0750 is 7 * 64 + 5 * 8 + 0 = 488.
    EXPECT_EQ(e->attribInt(), 488);
    int selected = 0;
    for (auto& b : e->permissionButtons()) selected += b->isSelected();
    // Three buttons for rwx and two for r-x.
    EXPECT_EQ(selected, 5);

    // These four are the bits missing from 750, so tapping them all gives 777.
    for (const char* name : {"Group Write", "Others Read", "Others Write", "Others Execute"}) ASSERT_TRUE(driver.tap(name)) << name;
    EXPECT_EQ(e->ispermLabel()->text(), "= 777");
    ASSERT_TRUE(driver.tap("644"));
    EXPECT_EQ(e->attributes(), "644");
    // Owner execute adds 100 octal to the 644 preset.
    ASSERT_TRUE(driver.tap("Owner Execute"));
    EXPECT_NE(driver.render().find("= 744"), std::string::npos);
    ASSERT_TRUE(driver.tap("Cancel"));
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(onTop(e));
}

TEST_F(ChmodViewControllerTest, AnUnreadableTextSelectsNothing) {
    for (const char* text : {"", "rwxr-xr-x", "-rwx?-x---"}) {
        SCOPED_TRACE(text);
        auto e = editor(text);
        push(e);
        EXPECT_EQ(e->ispermLabel()->text(), "= 000");
        ASSERT_TRUE(driver.tap("Save"));
        // Saving is still allowed and reports 0; bits grows over the loop, so only its last entry
        // belongs to this text.
        EXPECT_EQ(bits.back(), 0);
    }
}

}  // namespace
}  // namespace tw::test
