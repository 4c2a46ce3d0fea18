/*
 * Checks how a set of kept paths decides whether a local path ends with one of them. The sets are
 * filled through the constructor or add(), then questioned with matches(), covering near misses,
 * empty entries and kept paths that end one another.
 */
#include "remote/LocalPathSuffixes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

TEST(LocalPathSuffixes, APathMatchesWhenItEndsWithAKeptPathByPlainBytes) {
    // The empty entry has to be dropped: every string ends with "", so keeping it would turn all
    // the false rows true.
    const LocalPathSuffixes kept({"/Files/up.bin", "/Files/a/", "b.txt", "", "/Files/Ünï.txt"});
    const struct {
        const char* path;
        bool matches;
    } cases[] = {
        {"/home/u/Documents/Files/up.bin", true},
        {"/Files/up.bin", true},
        {"Files/up.bin", false},          // shorter than the kept path
        {"/home/u/Documents/Files/UP.BIN", false},  // bytes, not letters
        {"/home/u/Documents/Files/up.bin2", false},
        {"/x/Files/a/", true},
        {"/x/Files/a", false},
        {"/any/where/b.txt", true},
        {"/any/where/ab.txt", true},      // a plain suffix, not a name
        {"/home/u/Documents/Files/Ünï.txt", true},
        {"/home/u/Documents/Files/Uni.txt", false},
        {"", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(kept.matches(c.path), c.matches);
    }
}

TEST(LocalPathSuffixes, EmptyPathsAreNeverKept) {
    LocalPathSuffixes kept({"", ""});
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(kept.matches("/anything"));
    EXPECT_FALSE(kept.matches(""));
    // A set that began with nothing but empty paths still takes a real one later.
    kept.add("x");
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(kept.matches("/a/x"));
}

TEST(LocalPathSuffixes, OnePathEndingAnotherKeepsBoth) {
    // "a/b.txt" ends "/x/a/b.txt"; both stay answerable whichever comes first.
    for (const auto& order : {std::vector<std::string>{"/x/a/b.txt", "a/b.txt"},
                              std::vector<std::string>{"a/b.txt", "/x/a/b.txt"}}) {
        const LocalPathSuffixes kept(order);
        // Only "a/b.txt" ends this path, so the check fails if the longer kept path displaced the
        // shorter.
        EXPECT_TRUE(kept.matches("/y/a/b.txt"));
        EXPECT_TRUE(kept.matches("/x/a/b.txt"));
        // Sharing the tail "/b.txt" is not enough.
        EXPECT_FALSE(kept.matches("/y/c/b.txt"));
    }
}

}  // namespace
}  // namespace tw
