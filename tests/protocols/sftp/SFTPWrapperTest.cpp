/*
 * Checks, without any connection, how an SFTP address string is split into its parts and how a
 * listing entry becomes a directory row. Both tests walk a table of cases, and SCOPED_TRACE names
 * the row that failed.
 */
#include "protocols/sftp/SFTPWrapper.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// With no colon the port is 22, but a colon with nothing after it gives 0. With no folder, dir is
// "." and userRootDir is empty.
TEST(SFTPWrapper, SetServerSplitsHostPortAndFolder) {
    struct Case {
        const char* address;
        const char* server;
        int port;
        const char* dir;
        const char* root;
    };
    const Case cases[] = {
        {"host", "host", 22, ".", ""},
        {"host:2222/www", "host", 2222, "www", "www"},
        {"host/a/b", "host", 22, "a/b", "a/b"},
        {"host:", "host", 0, ".", ""},
        {"10.0.0.1:2200", "10.0.0.1", 2200, ".", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        SFTPWrapper w;
        w.setServer(c.address);
        EXPECT_EQ(w.server, c.server);
        EXPECT_EQ(w.port, c.port);
        EXPECT_EQ(w.dir, c.dir);
        EXPECT_EQ(w.userRootDir, c.root);
    }
}

// A link to nowhere in particular still counts as a folder. 5368709120 is 5 * 2^30, so the size
// must not pass through 32 bits. Dot names need the hidden flag, while ".." and names with a slash
// stay out either way.
TEST(SFTPWrapper, ListingEntriesReadLikeAListingLine) {
    struct Case {
        SFTPEntry entry;
        const char* attrib;
        bool folder;
        bool listed;
        bool listedWithHidden;
    };
    const Case cases[] = {
        {{"www", 0, 4096, true, false, 0755, "me"}, "drwxr-xr-x", true, true, true},
        {{"link", 0, 7, false, true, 0777, "me"}, "drwxrwxrwx", true, true, true},
        {{"big.iso", 0, 5368709120LL, false, false, 0640, "me"}, "-rw-r-----", false, true, true},
        {{".profile", 0, 1, false, false, 0600, "me"}, "-rw-------", false, false, true},
        {{"..", 0, 1, true, false, 0755, "me"}, "drwxr-xr-x", true, false, false},
        {{"a/b", 0, 1, false, false, 0644, "me"}, "-rw-r--r--", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        auto item = makeSftpDirItem(c.entry);
        EXPECT_EQ(item->attrib, c.attrib);
        EXPECT_EQ(item->isDirectory, c.folder);
        EXPECT_EQ(item->size, std::to_string(c.entry.size));
        EXPECT_EQ(sftpEntryListed(*item, false), c.listed);
        EXPECT_EQ(sftpEntryListed(*item, true), c.listedWithHidden);
    }
}

}  // namespace
}  // namespace tw
