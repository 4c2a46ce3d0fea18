/*
 * Plays a table of steps against a single cache and checks after each one how many "cell" objects
 * remain, and for lookups the object returned. The steps share state, so their order matters:
 * adding a and then b makes the next get return b and the one after it a.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "_SharedCode/MyCache.h"

namespace tw {
namespace {

TEST(MyCache, HandsOutTheLastObjectOfEachType) {
    enum class Op { add, get, find, empty };
    const struct Step {
        Op op;
        const char* type;
        const char* object;  // added, or expected back (nullptr: nothing)
        size_t cellsLeft;    // objects of type "cell" in the pool afterwards
    } steps[] = {
        {Op::get, "cell", nullptr, 0},   // no list yet
        {Op::find, "cell", nullptr, 0},
        {Op::add, "cell", "a", 1},
        {Op::add, "cell", "b", 2},
        {Op::add, "header", "h", 2},
        {Op::find, "cell", "b", 2},      // left in the pool
        {Op::get, "cell", "b", 1},
        {Op::get, "CELL", nullptr, 1},   // keys are exact
        {Op::get, "cell", "a", 0},
        {Op::get, "cell", nullptr, 0},   // list there but empty
        {Op::find, "header", "h", 0},
        {Op::add, "cell", "c", 1},
        {Op::empty, "", nullptr, 0},
        {Op::find, "header", nullptr, 0},
        {Op::get, "cell", nullptr, 0},
    };
    MyCache<std::string> cache;
    for (const auto& s : steps) {
        // The step's index in the table, worked out from its address, so s must stay a reference.
        SCOPED_TRACE(static_cast<int>(&s - steps));
        // A null object means nothing is expected back; it is tested first because a std::string
        // must not be built from a null pointer.
        const std::optional<std::string> expected = s.object ? std::optional<std::string>(s.object) : std::nullopt;
        switch (s.op) {
            case Op::add: cache.addToCache(s.object, s.type); break;
            case Op::get: EXPECT_EQ(cache.getObjectOfType(s.type), expected); break;
            case Op::find: EXPECT_EQ(cache.findObjectOfType(s.type), expected); break;
            case Op::empty:
                cache.emptyCache();
                EXPECT_TRUE(cache.theCache.empty());
                break;
        }
        auto cells = cache.theCache.find("cell");
        // A missing list counts as 0, the same as a list that get has emptied.
        EXPECT_EQ(cells == cache.theCache.end() ? 0u : cells->second.size(), s.cellsLeft);
    }
}

}  // namespace
}  // namespace tw
