/*
 * Looks up text and background colours in two fixed tables, with the scheme as column. Both
 * lookups pass the scheme through the same range check, so a text colour and its background fall
 * back together. The stored scheme is read separately and handed in by callers.
 */
#include "editors/SchemePalette.h"

#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"

namespace tw {

using platform::UIColor;

namespace {

constexpr int kSchemes = 5;

struct RGB {
    double r, g, b;
};

constexpr RGB kBlack{0, 0, 0};
constexpr RGB kWhite{1, 1, 1};

// Rows in ScanRole order, columns in scheme order.
constexpr RGB kPalette[][kSchemes] = {
    /* base */ {kBlack, kBlack, kWhite, kWhite, kBlack},
    /* code */ {kBlack, kBlack, kWhite, kWhite, kBlack},
    /* comment */ {{0, 0.5, 0}, {0.396, 0.482, 0.514}, {0.396, 0.482, 0.514}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
    /* tag */ {{0.5, 0, 0}, {0.863, 0.196, 0.184}, {0.863, 0.196, 0.184}, {1, 0.5, 0.5}, {0.2, 0.2, 0.2}},
    /* string */ {{0.75, 0, 0}, {0.675, 0.329, 0.510}, {0.675, 0.329, 0.510}, {1, 0, 0}, {0.2, 0.2, 0.2}},
    /* keyword */ {{0, 0, 0.6}, {0.149, 0.545, 0.824}, {0.149, 0.545, 0.824}, {0.65, 0.65, 1}, kBlack},
    /* value */ {{0, 0.25, 0.4}, {0.149, 0.545, 0.824}, {0.149, 0.545, 0.824}, {0.5, 0.75, 1}, kBlack},
    /* tagValue */ {{0.35, 0, 0.35}, {0.675, 0.329, 0.510}, {0.675, 0.329, 0.510}, {1, 0.5, 1}, kBlack},
};

constexpr RGB kBackground[kSchemes] = {kWhite, {0.992, 0.965, 0.890}, {0, 0.169, 0.212}, kBlack, kWhite};

// Schemes 0 to 4 map to themselves; -1 or 5 gives column 0.
int column(int scheme) { return scheme >= 0 && scheme < kSchemes ? scheme : 0; }

}  // namespace

UIColor schemeColor(ScanRole role, int scheme) {
    // The role is the row index and is not range checked, so a new ScanRole needs its own row at
    // the same position in the table.
    const RGB& c = kPalette[static_cast<int>(role)][column(scheme)];
    return UIColor(c.r, c.g, c.b, 1);
}

UIColor backgroundTextColorScheme(int scheme) {
    const RGB& c = kBackground[column(scheme)];
    return UIColor(c.r, c.g, c.b, 1);
}

int currentColorScheme() {
    // Returned as stored, without a range check; the lookups above deal with other numbers.
    return static_cast<int>(platform::UserDefaults::standard().integerForKey(kColorSchemeKey));
}

}  // namespace tw
