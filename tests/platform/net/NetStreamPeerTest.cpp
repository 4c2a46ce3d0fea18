/*
 * Talks FTP over TLS to real servers on this machine to check that NetStream connects, upgrades to
 * TLS, resumes sessions and reports failures. Driver turns the callback calls into blocking ones:
 * it starts an operation, runs the io_context until the callback has set a local variable, and
 * returns the result. The main test logs in on a control connection, then opens one data
 * connection per listing with the same TLSClientContext, which is how the later handshakes can
 * offer an earlier session.
 */
#include "platform/net/NetStream.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/TLSClientContext.h"
#include "support/Peers.h"

namespace tw::platform {
namespace {

// Drives one io_context on the test thread; every wait is bounded.
class Driver {
public:
    // Runs at most one handler per turn and then looks at done again, waiting no more than 20 ms
    // at a time so that the limit is noticed even when nothing happens. Returns false when the
    // time is up.
    template <class Done>
    bool runUntil(Done done, double seconds = 10) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            context.run_one_for(std::chrono::milliseconds(20));
            // An io_context that runs out of work stops, and would return at once from every later
            // run until it is restarted.
            if (context.stopped()) context.restart();
        }
        return true;
    }

    // An empty error_code means success, so callers assert that the result is false. No callback
    // within the wait counts as timed_out.
    std::error_code connect(NetStream& s, uint16_t port) {
        std::optional<std::error_code> result;
        s.connect("127.0.0.1", port, 5, [&](std::error_code ec) { result = ec; });
        runUntil([&] { return result.has_value(); });
        return result.value_or(asio::error::timed_out);
    }

    TLSOutcome startTLS(NetStream& s, TLSClientContext& tls, bool resume) {
        std::optional<TLSOutcome> result;
        s.startTLS(tls, "127.0.0.1", resume, [&](const TLSOutcome& o) { result = o; });
        runUntil([&] { return result.has_value(); });
        return result.value_or(TLSOutcome{});
    }

    // Reads until a complete reply (a line "ddd text") has arrived; returns its text.
    std::string reply(NetStream& s) {
        std::string text;
        bool failed = false;
        // Looks only at lines whose newline has arrived. In "220-Hello\n220 Ready\n" the first
        // line has a dash at index 3 and is passed over; the space in the second ends the reply.
        auto complete = [&] {
            std::size_t start = 0;
            while (start < text.size()) {
                auto end = text.find('\n', start);
                if (end == std::string::npos) return false;
                if (end - start >= 4 && text[start + 3] == ' ') return true;
                start = end + 1;
            }
            return false;
        };
        while (!complete() && !failed) {
            bool got = false;
            s.readSome(4096, [&](std::error_code ec, std::string_view bytes) {
                got = true;
                if (ec) failed = true;
                // The view is copied inside the callback, and bytes that come along with an error
                // are kept too.
                text.append(bytes);
            });
            if (!runUntil([&] { return got; })) break;
        }
        return text;
    }

    // The reply is read only after the write has finished. Whatever else arrived in the same read
    // is returned with it, so two quick replies can come back as one text.
    std::string command(NetStream& s, const std::string& line) {
        bool written = false;
        s.write(line + "\r\n", [&](std::error_code, std::size_t) { written = true; });
        runUntil([&] { return written; });
        return reply(s);
    }

    asio::io_context context;
};

// Takes the port from the six numbers in brackets: (127,0,0,1,195,80) gives 195 * 256 + 80 =
// 50000. The address part is parsed but not used. Returns 0 when the bracket or a number is
// missing.
uint16_t pasvPort(const std::string& reply) {
    auto open = reply.find('(');
    int h1, h2, h3, h4, p1, p2;
    if (open == std::string::npos ||
        std::sscanf(reply.c_str() + open + 1, "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
        return 0;
    return static_cast<uint16_t>(p1 * 256 + p2);
}

class NetStreamPeer : public ::testing::Test {
protected:
    test::TrustPeerCertificate trust_;
};

// vsftpd (require_ssl_reuse) and proftpd refuse a TLS data connection that does not resume the
// control connection's session. Several listings in a row use up TLS 1.3 tickets one by one.
TEST_F(NetStreamPeer, DataConnectionsResumeTheControlSession) {
    for (const char* key : {"VSFTPD_PORT", "PROFTPD_PORT"}) {
        SCOPED_TRACE(key);
        Driver d;
        // A new context for each server, so that no session from the first is offered to the
        // second.
        TLSClientContext tls;
        auto control = NetStream::create(d.context);
        ASSERT_FALSE(d.connect(*control, static_cast<uint16_t>(test::requirePeerPort(key))));
        EXPECT_EQ(d.reply(*control).substr(0, 4), "220 ");
        EXPECT_EQ(d.command(*control, "AUTH TLS").substr(0, 4), "234 ");
        auto upgraded = d.startTLS(*control, tls, false);
        ASSERT_TRUE(upgraded.ok) << upgraded.reason;
        EXPECT_TRUE(control->isSecure());
        EXPECT_EQ(control->peerCertificateSubject(), "/CN=127.0.0.1");
        // PBSZ has to come before PROT, and PROT P is what puts the data connections under TLS.
        EXPECT_EQ(d.command(*control, "PBSZ 0").substr(0, 4), "200 ");
        EXPECT_EQ(d.command(*control, "PROT P").substr(0, 4), "200 ");
        EXPECT_EQ(d.command(*control, "USER " + test::requirePeerSetting("PEER_USER")).substr(0, 4), "331 ");
        EXPECT_EQ(d.command(*control, "PASS " + test::requirePeerSetting("PEER_PASSWORD")).substr(0, 4), "230 ");

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            std::string pasv = d.command(*control, "PASV");
            ASSERT_EQ(pasv.substr(0, 4), "227 ") << pasv;
            auto data = NetStream::create(d.context);
            // The data connection goes to the control connection's peer, at the port the reply names.
            auto peer = control->peerEndpoint();
            ASSERT_TRUE(peer);
            ASSERT_FALSE(d.connect(*data, pasvPort(pasv)));
            EXPECT_EQ(data->peerEndpoint()->address(), peer->address());
            // The handshake follows the transfer command: the server only starts TLS after it.
            bool written = false;
            // Sent with write, not command, so the reply stays unread until the listing has ended.
            control->write("LIST\r\n", [&](std::error_code, std::size_t) { written = true; });
            ASSERT_TRUE(d.runUntil([&] { return written; }));
            auto secured = d.startTLS(*data, tls, true);
            ASSERT_TRUE(secured.ok) << secured.reason;
            EXPECT_TRUE(data->sessionReused());
            std::string listing;
            bool ended = false;
            while (!ended) {
                bool got = false;
                data->readSome(4096, [&](std::error_code ec, std::string_view bytes) {
                    got = true;
                    listing.append(bytes);
                    // The server marks the end of a listing by closing the data connection, so an
                    // error here is the normal way out of the loop.
                    if (ec) ended = true;
                });
                ASSERT_TRUE(d.runUntil([&] { return got; }));
            }
            data->close();
            std::string replies = d.reply(*control);
            // The opening reply and the closing 226 may arrive in one read or in two. A second
            // read is made only if 226 is not there yet, since otherwise it would wait for a reply
            // that never comes.
            if (replies.find("226") == std::string::npos) replies += d.reply(*control);
            EXPECT_EQ(replies.find("522"), std::string::npos) << replies;
            EXPECT_NE(replies.find("226"), std::string::npos) << replies;
        }
    }
}

TEST_F(NetStreamPeer, UntrustedCertificateNamesSubjectAndReason) {
    // OpenSSL takes its trusted certificates from the file this variable names. It is removed
    // before the context is made, so the server's self-signed certificate has nothing to vouch for
    // it.
    unsetenv("SSL_CERT_FILE");
    Driver d;
    TLSClientContext tls;
    auto control = NetStream::create(d.context);
    ASSERT_FALSE(d.connect(*control, static_cast<uint16_t>(test::requirePeerPort("VSFTPD_IMPLICIT_PORT"))));
    auto outcome = d.startTLS(*control, tls, false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.certificateRejected);
    // The subject is reported even though the handshake failed, so a message can name the
    // certificate.
    EXPECT_EQ(outcome.subject, "/CN=127.0.0.1");
    EXPECT_EQ(outcome.reason, "self-signed certificate");
}

TEST(NetStream, RefusedConnectionIsReported) {
    Driver d;
    // Nobody listens on a port just released by a closed acceptor.
    uint16_t closedPort;
    {
        // Port 0 lets the system pick a free port; its number has to be read before the block ends
        // and closes the acceptor.
        asio::ip::tcp::acceptor a(d.context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        closedPort = a.local_endpoint().port();
    }
    auto refused = NetStream::create(d.context);
    EXPECT_EQ(d.connect(*refused, closedPort), asio::error::connection_refused);
}

}  // namespace
}  // namespace tw::platform
