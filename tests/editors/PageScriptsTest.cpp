#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

namespace tw::test {
namespace {

// The browser's page scripts under Node with a small stand-in of a page (tests/editors/pagescripts).
TEST(PageScriptsTest, HitTestingTimingSlopAndPreventedClicksUnderNode) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node missing: bash scripts/setup --peers";
    std::string out = commandOutput(std::string("node '") + TW_TESTS_DIR + "/editors/pagescripts/dom-stub-check.js' '" +
                                    TW_TESTS_DIR + "/../resources/skylark-page-scripts.js' 2>&1");
    EXPECT_EQ(out, "page scripts: all checks passed\n");
}

}  // namespace
}  // namespace tw::test
