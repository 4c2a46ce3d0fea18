/*
 * Checks a style holder that behaves like an optional: it keeps a colour or font exactly, equals
 * another holder when the values are equal, and can be empty. The first test compares values
 * directly, the second copies and clears them inside an attributed run, and the last fills holders
 * on several threads at once and compares them after the threads have ended. The value of a holder
 * must not depend on which thread made it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/RunStyle.h"
#include "platform/ui/UITextView.h"

namespace tw::platform {
namespace {

TEST(RunStyle, HoldsEachValueExactlyAndComparesLikeAnOptional) {
    struct Case {
        const char* what;
        UIColor a;
        UIColor b;
        bool equal;
    };
    // The second case needs exact storage: 0.3 and 0.30000000000000004 are neighbouring doubles,
    // so a holder that rounded would call them equal. Minus zero equals zero because the
    // comparison is numeric, not bit by bit.
    const Case cases[] = {
        {"the same colour", {0.396, 0.482, 0.514}, {0.396, 0.482, 0.514}, true},
        {"a last-digit difference", {0.1, 0.2, 0.3}, {0.1, 0.2, 0.30000000000000004}, false},
        {"alpha alone differs", {1, 0, 0, 1}, {1, 0, 0, 0.5}, false},
        {"minus zero equals zero", {-0.0, 0, 0}, {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunStyle<UIColor> a = c.a, b = c.b;
        EXPECT_EQ(*a, c.a);
        EXPECT_EQ(b->blue(), c.b.blue());
        EXPECT_EQ(b->alpha(), c.b.alpha());
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(a == c.b, c.equal);
        EXPECT_FALSE(a == std::nullopt);
    }
    const RunStyle<UIColor> none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(none == std::nullopt);
    EXPECT_FALSE(none == UIColor(0, 0, 0, 0)) << "no colour is not the zero colour";
    EXPECT_EQ(none.value_or(UIColor::redColor()), UIColor::redColor());
    EXPECT_EQ(std::optional<UIColor>(none), std::nullopt);
    EXPECT_EQ(std::optional<UIColor>(RunStyle<UIColor>(UIColor::blueColor())), UIColor::blueColor());

    const auto courier = UIFont::fontWithName("Courier", 14);
    const auto bold = UIFont::fontWithName("Courier-Bold", 14);
    ASSERT_TRUE(courier && bold);
    // Size 14.5 sets g apart from f by the fraction alone, and h differs from f in face but not in
    // size.
    const RunStyle<UIFont> f = *courier, g = courier->fontWithSize(14.5), h = *bold;
    EXPECT_EQ(f->fontName(), "Courier");
    EXPECT_EQ(g->pointSize(), 14.5);
    EXPECT_TRUE(h->isBold());
    EXPECT_FALSE(f == g);
    EXPECT_FALSE(f == h);
    EXPECT_TRUE(f == RunStyle<UIFont>(std::optional<UIFont>(*courier)));
}

TEST(RunStyle, RunsKeepTheirStylesWhenCopiedAndCleared) {
    AttributedRun run{2, 3, UIColor(0.5, 0, 0), *UIFont::fontWithName("Courier", 12), std::nullopt};
    AttributedRun copy = run;
    copy.background = UIColor::yellowColor();
    // Clearing the original must leave the copy's colour in place, just as the background given to
    // the copy must not appear in the original.
    run.color.reset();
    EXPECT_FALSE(run.color);
    EXPECT_EQ(copy.color, UIColor(0.5, 0, 0));
    EXPECT_EQ(copy.background, UIColor::yellowColor());
    EXPECT_FALSE(run.background);
    EXPECT_EQ(copy.font->pointSize(), 12);
}

TEST(RunStyle, ThreadsInterningTheSameValuesAgree) {
    // Colouring runs on workers while the main loop styles its own text.
    constexpr int kThreads = 4, kValues = 3000;
    // The outer vector gets its full size before a thread starts, and thread t appends to made[t]
    // alone, so the vectors need no lock.
    std::vector<std::vector<RunStyle<UIColor>>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &made] {
            // Odd threads use green 0.25 and even ones 0.75. For i = 97, threads 0 and 2 make
            // equal colours while 1 and 3 make a different one, which is why the checks below look
            // two threads on for a match and one thread on for a difference.
            for (int i = 0; i < kValues; ++i) made[t].emplace_back(UIColor(i / 7919.0, t % 2 ? 0.25 : 0.75, 0.5));
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kValues; i += 97) {
            SCOPED_TRACE(testing::Message() << t << " " << i);
            EXPECT_EQ(*made[t][i], UIColor(i / 7919.0, t % 2 ? 0.25 : 0.75, 0.5));
            EXPECT_TRUE(made[t][i] == made[(t + 2) % kThreads][i]) << "the same value made on another thread";
            EXPECT_FALSE(made[t][i] == made[(t + 1) % kThreads][i]);
        }
    }
}

}  // namespace
}  // namespace tw::platform
