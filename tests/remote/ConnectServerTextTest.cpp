/*
 * Checks the plain functions behind the connect form: how typed text and a chosen protocol become
 * a server, a protocol and a title, how an interrupted edit gets its protocol back, and how the
 * recent list is kept. Tables of cases drive the parsing tests, with no screen or server involved.
 * The recent list is an ordinary vector that add changes in place, so the steps of that test build
 * on each other.
 */
#include <gtest/gtest.h>

#include "remote/ConnectServerText.h"
#include "remote/RecentConnections.h"

namespace tw::test {
namespace {

TEST(ConnectServerText, SchemesPortsTrimmingAndTitle) {
    using P = ConnectProtocol;
    // The saved text keeps the blanks the user typed while server is trimmed; both lose the
    // scheme. The title is the path from the first slash on, or empty.
    struct Case {
        const char* text;
        P chosen;
        const char* saved;
        const char* server;
        P protocol;
        const char* title;
    };
    // An sftp or ftps scheme beats the chosen tab, while ftp and http are cut off and leave the
    // choice alone. Port 22 means SFTP. Ports 21 and 990 turn a chosen SFTP into FTPS but leave
    // FTP as it is. The port is compared whole, so 221 and 2121 change nothing.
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
    // An @ is refused wherever it stands: before the host, behind a scheme, or alone.
    for (const char* refused : {"user@host.example", "ftp://u:p@host.example", "@"}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(parseConnectServerText(refused, P::ftp).refused);
    }
}

// The FTP tab names what the engine runs: FTP on port 990 is implicit TLS.
TEST(ConnectServerText, TheTabTitleNamesImplicitTLSOnPort990) {
    using P = ConnectProtocol;
    struct Case {
        const char* text;
        P chosen;
        const char* title;
    };
    // The port has the last word over the scheme: sftp with port 990 ends as FTPS. Port 9900
    // merely starts with the same digits and stays FTP.
    const Case cases[] = {
        {"host.example:990", P::ftp, "FTPS"},     {"host.example:990/pub", P::ftp, "FTPS"},
        {"host.example:9900", P::ftp, "FTP"},     {"host.example", P::ftp, "FTP"},
        {"host.example", P::ftps, "FTPS"},        {"host.example", P::sftp, "SFTP"},
        {"sftp://host.example:990", P::ftp, "FTPS"}, {"host.example:22", P::ftp, "SFTP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The title is a C string, so its characters are compared and not its address.
        EXPECT_STREQ(protocolTabTitle(parseConnectServerText(c.text, c.chosen)), c.title);
    }
}

TEST(ConnectServerText, RestoredEditProtocolNeverFallsBackToClearFTPForASecureServer) {
    using P = ConnectProtocol;
    // The last number is the protocol: 0 for FTP, 1 for FTPS, 2 for SFTP. One server appears under
    // two users, so a lookup by server alone would give bob ann's SFTP.
    const std::vector<RecentConnection> recents = {{"other.example", "ann", "", 0},
                                                   {"sftp.example", "ann", "", 2},
                                                   {"sftp.example", "bob", "", 0},
                                                   {"tls.example/www", "ann", "", 1}};
    struct Case {
        const char* recorded;
        const char* server;
        const char* user;
        const char* savedServer;
        int savedIndex;
        P expected;
    };
    // Sources are tried from the surest down: the recorded word, then the saved fields if they
    // hold this server, then a recent connection, then the saved index. A scheme or port in the
    // address overrules the saved index, so port 22 gives SFTP although 1 was saved. Blanks around
    // the server do not spoil the match, and an unknown word counts as none.
    const Case cases[] = {
        {"ftps", "host.example", "ann", "host.example", 2, P::ftps},  // the record's own word wins
        {"sftp", "host.example", "ann", "", 0, P::sftp},
        {"", "host.example", "ann", "host.example", 1, P::ftps},     // the saved fields hold this server
        {"", " host.example ", "ann", "host.example", 2, P::sftp},
        {"", "sftp.example", "ann", "elsewhere.example", 0, P::sftp},  // a recent connection knows it
        {"", "sftp.example", "bob", "elsewhere.example", 1, P::ftp},   // bob's recent one was plain FTP
        {"", "tls.example/www", "ann", "elsewhere.example", 0, P::ftps},
        {"", "unknown.example", "ann", "elsewhere.example", 2, P::sftp},  // nothing better: the saved fields
        {"", "sftp://unknown.example", "ann", "elsewhere.example", 0, P::sftp},  // the address says so
        {"", "unknown.example:22", "ann", "unknown.example:22", 1, P::sftp},
        {"", "unknown.example:990", "ann", "unknown.example:990", 2, P::ftps},
        {"bogus", "host.example", "ann", "host.example", 7, P::ftp},  // an unknown index reads as FTP
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.recorded) + " " + c.server + " " + c.user);
        EXPECT_EQ(restoredEditProtocol(c.recorded, c.server, c.user, c.savedServer, c.savedIndex, recents), c.expected);
    }
}

TEST(RecentConnections, NewestFiveFirstWithoutTwins) {
    std::vector<RecentConnection> list;
    // Adding s1 to s6 leaves s6, s5, s4, s3, s2; the sixth add pushes s1 out.
    for (int i = 1; i <= 6; ++i) RecentConnections::add(list, {"s" + std::to_string(i), "u", "p", 0});
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.front().server, "s6");
    EXPECT_EQ(list.back().server, "s2");
    // The order becomes s4, s6, s5, s3, s2. The password is not part of the match, so the newer
    // one replaces the old.
    RecentConnections::add(list, {"s4", "u", "new", 0});  // same server, user, protocol: moves up
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.front(), (RecentConnection{"s4", "u", "new", 0}));
    // Now s4 stands twice, as protocol 2 and then 0, followed by s6, s5 and s3; s2 falls off and
    // the size stays five.
    RecentConnections::add(list, {"s4", "u", "p", 2});  // another protocol: a second record
    EXPECT_EQ(list[0].protocol, 2);
    EXPECT_EQ(list[1].server, "s4");
    EXPECT_EQ(list.size(), 5u);
}

}  // namespace
}  // namespace tw::test
