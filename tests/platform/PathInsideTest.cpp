/*
 * Checks whether a path lies inside a folder, asked in two ways: on disk, with links followed, and
 * by the text alone. Each table row is asked twice, once with the folder itself counted as outside
 * and once as inside, so the two expected values differ only where both paths name the same
 * folder. The disk test builds a small tree with links leading in and out and makes it the current
 * folder for the relative cases. A last check puts one path to both forms and gets opposite
 * answers.
 */
#include "platform/PathInside.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Changes the current folder for one test.
class InFolder {
public:
    // The member is initialised before the body runs, so it holds the folder that was current
    // before the change. The current folder belongs to the whole process, so two of these must be
    // undone in reverse order.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(PathInside, OnDiskLinksAndDotsAreResolvedAndWholeComponentsCompared) {
    test::ScratchDir dir("path-inside");
    const fs::path tmp = dir / "tmp", stored = dir / "Documents" / "Files" / "kept.pdf";
    fs::create_directories(tmp / "sub");
    // Begins with the same letters as tmp, so a plain prefix comparison of the texts would wrongly
    // take it as inside.
    fs::create_directories(dir / "tmpx");
    fs::create_directories(stored.parent_path());
    test::writeFile(stored, "k");
    fs::create_symlink(stored, tmp / "link.pdf");
    fs::create_symlink(dir / "Documents", tmp / "out");
    fs::create_symlink(tmp / "sub", dir / "into-tmp");
    fs::create_symlink(tmp, dir / "tmp-link");
    // Declared after dir, so it is destroyed first and the process leaves the folder before dir
    // goes.
    const InFolder here(dir.path());
    struct Case {
        fs::path folder, path;
        bool inside, insideCountingItself;
    };
    // Dots are resolved before comparing: tmp/missing/../../tmpx goes to tmp, then to its parent,
    // then to tmpx, which is outside although the text starts with tmp and missing does not exist.
    // An empty folder or path is inside nothing, not even when the folder itself counts.
    const Case cases[] = {
        {tmp, tmp / "a.pdf", true, true},
        {tmp, tmp / "sub" / "b.jpg", true, true},
        {tmp, tmp / "missing" / "deeper.jpg", true, true},
        {tmp, tmp, false, true},
        {tmp, tmp.string() + "/", false, true},              // trailing slash on the path
        {tmp.string() + "/", tmp / "a.pdf", true, true},       // and on the folder
        {tmp, tmp / "sub" / "..", false, true},
        {tmp, tmp / "..", false, false},
        {tmp, tmp / ".." / "Documents" / "Files" / "kept.pdf", false, false},
        {tmp, tmp / "missing" / ".." / ".." / "tmpx", false, false},
        {tmp, dir / "tmpx" / "a.pdf", false, false},  // a sibling sharing the folder's name as a prefix
        {tmp, tmp / "link.pdf", false, false},        // a link leading out
        {tmp, tmp / "out" / "Files" / "new.txt", false, false},
        {tmp, dir / "into-tmp" / "c.txt", true, true},  // a link leading in
        {dir / "tmp-link", tmp / "a.pdf", true, true},   // the folder through a link
        {"tmp", "tmp/sub", true, true},                  // relative, from the current folder
        {tmp, "tmp/a.pdf", true, true},
        {"tmp", "tmpx", false, false},
        {"", tmp / "a.pdf", false, false},
        {tmp, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string() + " | " + c.path.string());
        EXPECT_EQ(pathIsInside(c.folder, c.path), c.inside);
        EXPECT_EQ(pathIsInside(c.folder, c.path, FolderItself::Inside), c.insideCountingItself);
    }
    // One name in the folder: the same answer, a link standing at the name resolved.
    fs::create_symlink("sub", tmp / "in-link");
    // A name must be one component naming an entry: "sub/b.jpg" is refused although that path is
    // inside, and "." is refused because it is the folder itself. in-link resolves to tmp/sub and
    // stays inside, while link.pdf and out lead to Documents.
    const struct {
        const char* name;
        bool inside;
    } names[] = {
        {"a.pdf", true}, {"sub", true}, {"in-link", true}, {"link.pdf", false}, {"out", false},
        {".", false},    {"..", false}, {"sub/b.jpg", false}, {"", false},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(nameIsInside(tmp, n.name), n.inside);
    }
}

TEST(PathInside, LexicallyOnlyTheTextCounts) {
    test::ScratchDir dir("path-inside-text");
    fs::create_directories(dir / "a");
    // Leads to the root of the file system, so on disk a/root/etc is /etc, while its text stays
    // below a.
    fs::create_symlink("/", dir / "a" / "root");
    struct Case {
        fs::path folder, path;
        bool inside, insideCountingItself;
    };
    // Dots cancel in the text: "x/../../y" becomes "../y" and leaves ".", while "x/../x/y" becomes
    // "x/y" and stays inside "x". Trailing slashes do not count, and "/a/bc" is no child of "/a/b"
    // because whole components are compared.
    const Case cases[] = {
        {"/a/b", "/a/b/c", true, true},
        {"/a/b", "/a/b", false, true},
        {"/a/b/", "/a/b", false, true},
        {"/a/b", "/a/b/c/", true, true},
        {"/a/b", "/a/bc", false, false},
        {"/a/b", "/a/b/../c", false, false},
        {"/a/b", "/a/b/c/../d", true, true},
        {"/a/b", "/a/b/./c", true, true},
        {".", "x/y", true, true},
        {".", ".", false, true},
        {".", "x/..", false, true},
        {".", "..", false, false},
        {".", "x/../../y", false, false},
        {"x", "x/../x/y", true, true},
        {"x", "../x/y", false, false},
        {"/a/b", "a/b/c", false, false},  // relative and absolute never contain each other
        {"a/b", "/a/b/c", false, false},
        {dir / "a", dir / "a" / "root" / "etc", true, true},  // a link is not followed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string() + " | " + c.path.string());
        EXPECT_EQ(pathIsInsideLexically(c.folder, c.path), c.inside);
        EXPECT_EQ(pathIsInsideLexically(c.folder, c.path, FolderItself::Inside), c.insideCountingItself);
    }
    // The same path as in the last row, now with the link followed, is outside; the two functions
    // cannot stand in for each other where links may occur.
    EXPECT_FALSE(pathIsInside(dir / "a", dir / "a" / "root" / "etc"));
}

}  // namespace
}  // namespace tw::platform
