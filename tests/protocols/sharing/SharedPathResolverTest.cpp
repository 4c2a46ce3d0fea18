#include "protocols/sharing/SharedPathResolver.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

namespace fs = std::filesystem;

class SharedPathResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "docs/deep");
        fs::create_directories(scratch / "outside");
        test::writeFile(root / "docs/a.txt", "a");
        test::writeFile(root / "sp ace é.txt", "u");
        test::writeFile(scratch / "outside/secret", "s");
        fs::create_symlink("/", root / "to-slash");
        fs::create_symlink("docs", root / "to-docs");
        fs::create_symlink("../outside", root / "to-outside");
        fs::create_symlink(scratch / "outside/new-file", root / "dangling-out");
        fs::create_symlink("docs/later.txt", root / "dangling-in");
        fs::create_symlink("loop", root / "loop");
        fs::create_symlink("..", root / "docs/up");
        fs::create_symlink("../..", root / "docs/up2");
    }
    test::ScratchDir scratch{"share"};
    fs::path root = scratch / "root";
};

TEST_F(SharedPathResolverTest, PathsInsideTheShareResolve) {
    struct Case {
        const char* client;
        const char* relative;  // of the target
        const char* entryName;
    };
    const Case cases[] = {
        {"/", "", ""},
        {"", "", ""},
        {"/docs/a.txt", "docs/a.txt", "a.txt"},
        {"docs//./a.txt", "docs/a.txt", "a.txt"},
        {"/docs/../docs/deep/..", "docs", "docs"},
        {"/sp ace é.txt", "sp ace é.txt", "sp ace é.txt"},
        {"/docs/not-yet/x", "docs/not-yet/x", "x"},
        {"/to-docs/a.txt", "docs/a.txt", "a.txt"},
        {"/to-docs", "docs", "to-docs"},           // the entry is the link itself
        {"/dangling-in", "docs/later.txt", "dangling-in"},
        {"/docs/up", "", "up"},                      // a link back to the root is the root
        {"/docs/up/docs/a.txt", "docs/a.txt", "a.txt"},
    };
    fs::path realRoot = fs::canonical(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        auto r = resolveSharedPath(root, c.client);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->relative, c.relative);
        EXPECT_EQ(r->target, c.relative[0] ? realRoot / c.relative : realRoot);
        if (c.entryName[0]) {
            EXPECT_EQ(r->entry.filename(), c.entryName);
        }
        EXPECT_EQ(r->entry.string().rfind(realRoot.string(), 0), 0u);
    }
}

TEST_F(SharedPathResolverTest, EscapesAndControlCharactersAreRefused) {
    const char* cases[] = {
        "..",
        "/../x",
        "/docs/../../x",
        "../root/docs",  // back in by name, but it climbed above the client's root first
        "/to-slash",
        "/to-slash/etc/passwd",
        "/to-outside/secret",
        "/dangling-out",  // creating through it would land outside
        "/docs/up2",
        "/docs/up2/outside/secret",
        "/loop",
        "/docs/a.txt\r\nDELE x",
        "/docs/\x01",
        "/docs/a\x7f",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(resolveSharedPath(root, c).has_value());
    }
    EXPECT_FALSE(resolveSharedPath(scratch / "missing-root", "/").has_value());
}

}  // namespace
}  // namespace tw
