#include <gtest/gtest.h>

#include "protocols/FolderWalk.h"

namespace tw {
namespace {

// Where a listed link leads, seen from the folder that lists it, and whether walking it would
// walk the tree again: only the folders on the way and those above them are left out.
TEST(FolderWalk, ALinkIsLeftOutOnlyWhenItLeadsBackIntoTheTree) {
    const std::vector<std::string> passed = {"/home/u/lp", "/home/u/lp/tree"};
    struct Case {
        const char* target;
        const char* place;
        bool back;
    };
    const Case cases[] = {
        {".", "/home/u/lp/tree", true},
        {"..", "/home/u/lp", true},
        {"../..", "/home/u", true},
        {"/", "/", true},
        {"./", "/home/u/lp/tree", true},
        {"/home//u/lp/", "/home/u/lp", true},
        {"inner", "/home/u/lp/tree/inner", false},
        {"../tree2", "/home/u/lp/tree2", false},
        {"../tree/../tre", "/home/u/lp/tre", false},
        {"/etc/hosts", "/etc/hosts", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string place = FolderWalk::linkPlace("/home/u/lp/tree", c.target);
        EXPECT_EQ(place, c.place);
        EXPECT_EQ(FolderWalk::leadsBack(passed, place), c.back);
    }
    EXPECT_EQ(FolderWalk::linkPlace("/home/u/lp/tree", ""), "");
    EXPECT_FALSE(FolderWalk::leadsBack(passed, ""));
}

}  // namespace
}  // namespace tw
