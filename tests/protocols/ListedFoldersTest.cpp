#include <gtest/gtest.h>

#include "protocols/ListedFolders.h"

namespace tw {
namespace {

using K = ListedFolders::Kind;

// /r holds the folders a and tree and the link s -> a/b; tree holds l -> ../s; a/b holds
// sib -> ../tree (the real folder a/tree) and up -> ../../tree. A step out over a name is taken
// from its folder's listing: over a link it leaves where the link leads, not the folder listing it.
TEST(ListedFolders, ATargetLeadsWhereTheListingsSayAndNeedsTheListingOfEachFolderItCrosses) {
    ListedFolders listed;
    listed.note("/r", ListedFolders::Entries{{"a", {K::Folder, ""}},
                                             {"tree", {K::Folder, ""}},
                                             {"locked", {K::Folder, ""}},
                                             {"s", {K::Link, "a/b"}},
                                             {"abs", {K::Link, "/r/a"}},
                                             {"loop", {K::Link, "loop"}},
                                             {"bare", {K::Link, ""}}});
    listed.note("/r/tree/", ListedFolders::Entries{{"l", {K::Link, "../s"}}});
    listed.note("/r/a", ListedFolders::Entries{{"b", {K::Folder, ""}}, {"tree", {K::Folder, ""}}});
    listed.note("/r/a/b", ListedFolders::Entries{{"sib", {K::Link, "../tree"}}});
    listed.note("/r/locked", std::nullopt);
    listed.note("/", ListedFolders::Entries{{"r", {K::Folder, ""}}});
    struct Case {
        const char* from;
        const char* target;
        const char* place;
        const char* toList;
    };
    const Case cases[] = {
        {"/r/tree", "../s", "/r/a/b", ""},
        {"/r/a/b", "../tree", "/r/a/tree", ""},
        {"/r/tree/l", "../tree", "/r/a/tree", ""},  // out over l, a link: out of a/b
        {"/r/tree/l", "../../tree", "/r/tree", ""},
        {"/r/a/b", "sib/..", "/r/a", ""},
        {"/r/tree", ".", "/r/tree", ""},
        {"/r/tree", "..", "/r", ""},
        {"/r/tree", "../abs/./b//", "/r/a/b", ""},
        {"/", "../..", "/", ""},
        {"/r/a/tree", "../../s/../b", "/r/a/b", ""},
        {"/q/x", "../y", "", "/q"},  // q not listed yet
        {"/r/tree", "/r/s", "/r/a/b", ""},
        {"/r/a/tree", "x", "", "/r/a/tree"},
        {"/r/tree", "../missing", "", ""},  // a file, a hidden or a missing name
        {"/r/tree", "../locked/x", "", ""},  // a folder that could not be listed
        {"/r/tree", "../loop", "", ""},
        {"/r/tree", "../bare/x", "", ""},  // a link listed without its target
        {"/r/tree", "", "", ""},
        {"r/tree", "..", "", ""},  // a place that is not a whole path
        {"/r/tree/../a", "b", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.target);
        const auto resolution = listed.resolve(c.from, c.target);
        EXPECT_EQ(resolution.place, c.place);
        EXPECT_EQ(resolution.toList, c.toList);
    }
    EXPECT_EQ(ListedFolders().resolve("/r/tree", "/r/s").toList, "/");
}

}  // namespace
}  // namespace tw
