#include <gtest/gtest.h>

#include "remote/ConnectServerText.h"
#include "remote/RecentConnections.h"

namespace tw::test {
namespace {

TEST(ConnectServerText, SchemesPortsTrimmingAndTitle) {
    using P = ConnectProtocol;
    struct Case {
        const char* text;
        P chosen;
        const char* saved;
        const char* server;
        P protocol;
        const char* title;
    };
    const Case cases[] = {
        {"sftp://host.example", P::ftp, "host.example", "host.example", P::sftp, ""},
        {"SFTP://host.example", P::ftp, "host.example", "host.example", P::sftp, ""},
        {"ftps://host.example/pub", P::ftp, "host.example/pub", "host.example/pub", P::ftps, "/pub"},
        {"ftp://host.example", P::ftps, "host.example", "host.example", P::ftps, ""},
        {"http://host.example", P::sftp, "host.example", "host.example", P::sftp, ""},
        {"host.example:22", P::ftp, "host.example:22", "host.example:22", P::sftp, ""},
        {"host.example:22/home/x", P::ftps, "host.example:22/home/x", "host.example:22/home/x", P::sftp, "/home/x"},
        {"host.example:21/www", P::sftp, "host.example:21/www", "host.example:21/www", P::ftps, "/www"},
        {"host.example:21", P::ftp, "host.example:21", "host.example:21", P::ftp, ""},
        {"host.example:990", P::sftp, "host.example:990", "host.example:990", P::ftps, ""},
        {"host.example:990", P::ftp, "host.example:990", "host.example:990", P::ftp, ""},
        {"host.example:2121", P::ftp, "host.example:2121", "host.example:2121", P::ftp, ""},
        {"host.example:2121", P::sftp, "host.example:2121", "host.example:2121", P::sftp, ""},
        {"host.example:221", P::ftp, "host.example:221", "host.example:221", P::ftp, ""},
        {"  host.example/a/b \t", P::ftp, "  host.example/a/b \t", "host.example/a/b", P::ftp, "/a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = parseConnectServerText(c.text, c.chosen);
        EXPECT_FALSE(t.refused);
        EXPECT_EQ(t.saved, c.saved);
        EXPECT_EQ(t.server, c.server);
        EXPECT_EQ(t.protocol, c.protocol);
        EXPECT_EQ(t.title(), c.title);
    }
    for (const char* refused : {"user@host.example", "ftp://u:p@host.example", "@"}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(parseConnectServerText(refused, P::ftp).refused);
    }
}

TEST(RecentConnections, NewestFiveFirstWithoutTwins) {
    std::vector<RecentConnection> list;
    for (int i = 1; i <= 6; ++i) RecentConnections::add(list, {"s" + std::to_string(i), "u", "p", 0});
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.front().server, "s6");
    EXPECT_EQ(list.back().server, "s2");
    RecentConnections::add(list, {"s4", "u", "new", 0});  // same server, user, protocol: moves up
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.front(), (RecentConnection{"s4", "u", "new", 0}));
    RecentConnections::add(list, {"s4", "u", "p", 2});  // another protocol: a second record
    EXPECT_EQ(list[0].protocol, 2);
    EXPECT_EQ(list[1].server, "s4");
    EXPECT_EQ(list.size(), 5u);
}

}  // namespace
}  // namespace tw::test
