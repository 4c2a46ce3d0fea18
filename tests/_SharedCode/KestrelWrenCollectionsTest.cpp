#include <gtest/gtest.h>

#include "_SharedCode/KestrelWrenCollections.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

using Strings = std::vector<std::string>;

TEST(KestrelWrenCollections, MoveObjectAtIndex) {
    const struct {
        int64_t from, to;
        Strings result;
    } cases[] = {
        {0, 2, {"B", "A", "C"}}, {2, 0, {"C", "A", "B"}}, {0, 3, {"B", "C", "A"}},
        {1, 1, {"A", "B", "C"}}, {5, 0, {"A", "B", "C"}}, {0, 9, {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        Strings list{"A", "B", "C"};
        moveObjectAtIndex(list, c.from, c.to);
        EXPECT_EQ(list, c.result) << c.from << " -> " << c.to;
    }
}

TEST(KestrelWrenCollections, SafeLookupsAndIndexes) {
    const Strings list{"a", "b", "c"};
    EXPECT_EQ(objectAtIndexSafe(Strings{}, 0), nullptr);
    EXPECT_EQ(*objectAtIndexSafe(list, -4), "a");
    EXPECT_EQ(*objectAtIndexSafe(list, 1), "b");
    EXPECT_EQ(*objectAtIndexSafe(list, 9), "c");
    EXPECT_EQ(firstObject(Strings{}), std::nullopt);
    EXPECT_EQ(firstObject(list), std::optional<std::string>("a"));
    EXPECT_TRUE(containsString(list, "b"));
    EXPECT_FALSE(containsString(list, "B"));
    EXPECT_EQ(indexOfObjectIsEqualToString(list, "c"), 2);
    EXPECT_EQ(indexOfObjectIsEqualToString(list, "x"), -1);
    EXPECT_EQ(myIndexOfObjectEqualToString(list, "x"), 0);
    Strings cut = list;
    removeObjectsAfterIndex(cut, 0);
    EXPECT_EQ(cut, Strings{"a"});
    cut = list;
    removeObjectsAfterObject(cut, std::string("b"));
    EXPECT_EQ(cut, (Strings{"a", "b"}));
    removeObjectsAfterObject(cut, std::string("zz"));
    EXPECT_EQ(cut, (Strings{"a", "b"}));
}

TEST(KestrelWrenCollections, SortedInsertion) {
    std::vector<IntObject> ints;
    const struct {
        int32_t value;
        int64_t index;
    } steps[] = {{5, 0}, {1, 0}, {9, 2}, {5, 1}, {7, 2}, {-3, 0}};
    for (const auto& s : steps) EXPECT_EQ(myInsertSortedInt(ints, s.value), s.index) << s.value;
    std::vector<int32_t> values;
    for (const auto& o : ints) values.push_back(o.intValue);
    EXPECT_EQ(values, (std::vector<int32_t>{-3, 1, 5, 7, 9}));
    std::vector<double> floats{0.5, 2.5};
    EXPECT_EQ(myInsertSortedFloat(floats, 1.0), 1);
    EXPECT_EQ(myInsertSortedFloat(floats, 2.5), 2);
    EXPECT_EQ(floats, (std::vector<double>{0.5, 1.0, 2.5}));
}

TEST(KestrelWrenCollections, FilterByPattern) {
    struct Entry {
        std::optional<std::string> name;
    };
    const std::vector<Entry> entries{{"Report.PDF"}, {"photo.jpg"}, {std::nullopt}, {"pdf-notes.txt"}};
    auto names = [&](std::string_view pattern) {
        Strings out;
        for (const auto& e : subarrayWithString<Entry>(entries, [](const Entry& e) { return e.name; }, pattern))
            out.push_back(*e.name);
        return out;
    };
    EXPECT_EQ(names("pdf"), (Strings{"Report.PDF", "pdf-notes.txt"}));
    EXPECT_EQ(names(" ?.pdf "), Strings{"Report.PDF"});
    EXPECT_EQ(names("PDF?"), Strings{"pdf-notes.txt"});
    EXPECT_EQ(names("  "), (Strings{"Report.PDF", "photo.jpg", "pdf-notes.txt"}));
}

TEST(KestrelWrenCollections, LogsListsAndDictionaries) {
    test::LogCapture log;
    outToLog(Strings{"x", "y"});
    outToLog(platform::StringDictionary{{"k", "v"}});
    EXPECT_EQ(log.lines(), (Strings{"0 = x", "1 = y", "k = v"}));
}

}  // namespace
}  // namespace tw
