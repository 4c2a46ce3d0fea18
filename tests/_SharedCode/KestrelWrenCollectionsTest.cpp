/*
 * Runs the collection helpers on small lists with known results, mostly as tables of input and
 * expected output. The edge cases matter most: indexes out of range, missing elements, duplicates,
 * entries without a name and values nested several deep. Helpers that move, cut or insert work in
 * place on the list they are given, while the property-list copies must leave their source alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "_SharedCode/KestrelWrenCollections.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

using Strings = std::vector<std::string>;

TEST(KestrelWrenCollections, MoveObjectAtIndex) {
    // The target index counts positions before the element is taken out: moving A from 0 to 2 puts
    // it in front of C and gives B, A, C, and 3, the list's size, moves it to the end. An index
    // beyond that changes nothing.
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
    // An empty list has nothing to clamp to, so the result is null; otherwise -4 is treated as the
    // first index and 9 as the last.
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
    // This variant answers 0 for a missing string, the same as for a match on the first element,
    // so callers cannot tell the two apart.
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
    // The second 5 is already in the list 1, 5, 9, so its index 1 comes back and nothing is added;
    // 7 then goes to index 2, between 5 and 9.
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
        // Dereferencing the name relies on the filter dropping the entry without one, even for a
        // blank pattern.
        for (const auto& e : subarrayWithString<Entry>(entries, [](const Entry& e) { return e.name; }, pattern))
            out.push_back(*e.name);
        return out;
    };
    // Without a question mark the pattern may match anywhere, ignoring case. A leading one ties
    // the text to the end of the name, a trailing one to the start, and outer blanks are trimmed.
    EXPECT_EQ(names("pdf"), (Strings{"Report.PDF", "pdf-notes.txt"}));
    EXPECT_EQ(names(" ?.pdf "), Strings{"Report.PDF"});
    EXPECT_EQ(names("PDF?"), Strings{"pdf-notes.txt"});
    EXPECT_EQ(names("  "), (Strings{"Report.PDF", "photo.jpg", "pdf-notes.txt"}));
}

TEST(KestrelWrenCollections, TaggedListKeepsItsTagWithItsElements) {
    const struct {
        size_t capacity;
        Strings elements;
        int32_t tag;
    } cases[] = {{0, {}, 0}, {4, {"a"}, 7}, {1, {"a", "b", "c"}, -1}, {16, {"x", "y"}, INT32_MAX}};
    for (const auto& c : cases) {
        // The capacity is a starting reservation, not a limit: the row with 1 takes three
        // elements.
        NSMutableArrayTag<std::string> list(c.capacity);
        EXPECT_EQ(list.tag, 0);
        EXPECT_TRUE(list.empty());
        EXPECT_GE(list.capacity(), c.capacity);
        list.tag = c.tag;
        for (const auto& e : c.elements) list.push_back(e);
        // The copy is taken before clear, so it shows that elements and tag travel together.
        const NSMutableArrayTag<std::string> copy = list;
        list.clear();
        EXPECT_EQ(list.tag, c.tag) << "emptying keeps the tag";
        EXPECT_EQ(copy.tag, c.tag);
        EXPECT_EQ(static_cast<const Strings&>(copy), c.elements);
    }
}

using platform::PropertyValue;

// Adds an entry to every dictionary and an element to every array, at every depth.
void changeEveryContainer(PropertyValue& value) {
    if (auto* d = value.asDictionary()) {
        // Existing children are visited before the new entry goes in, so the addition is not
        // walked and the loop's iterators stay valid.
        for (auto& [key, v] : *d) changeEveryContainer(v);
        (*d)["added"] = PropertyValue::string("x");
    } else if (auto* a = value.asArray()) {
        for (auto& v : *a) changeEveryContainer(v);
        a->push_back(PropertyValue::string("x"));
    }
}

TEST(KestrelWrenCollections, MutableCopiesChangeWithoutTouchingTheirSource) {
    // Each builds the same value afresh, so the source can be checked against an untouched one.
    const std::function<PropertyValue()> sources[] = {
        [] { return PropertyValue::string("leaf"); },
        [] { return PropertyValue::integer(42); },
        [] { return PropertyValue::dictionary(); },
        [] { return PropertyValue::array({PropertyValue::string("a"), PropertyValue::array()}); },
        [] {  // a bookmark tree: a folder holding a bookmark and an empty folder
            return PropertyValue::dictionary(
                {{"name", PropertyValue::string("Work")},
                 {"folder", PropertyValue::array(
                                {PropertyValue::dictionary({{"name", PropertyValue::string("Site")},
                                                            {"server", PropertyValue::string("ftp.example")}}),
                                 PropertyValue::dictionary({{"name", PropertyValue::string("Empty")},
                                                            {"folder", PropertyValue::array()}})})}});
        },
    };
    for (const auto& make : sources) {
        const PropertyValue original = make();
        SCOPED_TRACE(static_cast<int>(original.type()));
        PropertyValue source = make();
        PropertyValue copy = mutableRecursive(source);
        EXPECT_EQ(copy, original);
        // If copy shared a container with source at some depth, this change would show up in
        // source.
        changeEveryContainer(copy);
        EXPECT_EQ(source, original);
        const bool container = original.asArray() || original.asDictionary();
        // A string or integer has no container to add to, so its copy stays equal.
        EXPECT_EQ(copy != original, container);

        if (const auto* dictionary = source.asDictionary()) {
            PropertyValue made = PropertyValue::dictionary(myMakeMutable(*dictionary));
            EXPECT_EQ(made, original);
            changeEveryContainer(made);
            EXPECT_EQ(source, original);
        }
    }
}

TEST(KestrelWrenCollections, LogsListsAndDictionaries) {
    // The capture must exist before the first line is logged.
    test::LogCapture log;
    outToLog(Strings{"x", "y"});
    outToLog(platform::StringDictionary{{"k", "v"}});
    EXPECT_EQ(log.lines(), (Strings{"0 = x", "1 = y", "k = v"}));
}

}  // namespace
}  // namespace tw
