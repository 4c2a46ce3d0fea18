/*
 * Runs a listener against real loopback sockets and checks binding, the handover of accepted
 * connections, rebinding of a port, the address texts and publishing over Bonjour. The usual path
 * is to set a delegate, start the server, connect a blocking client and wait until the delegate
 * has been told. Accepted connections and publishing results arrive after the call that caused
 * them, so the tests wait before they read what was recorded. The publishing tests also change
 * environment variables of the whole process, and do so before they enable Bonjour.
 */
#include "protocols/TCPServer.h"

#include "platform/RunLoop.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Stores what the server reports in order of arrival, so peers[i] belongs to sockets[i]. The
// vectors have no lock, so callbacks must come on the thread that reads them; the test with a
// listener thread therefore installs ThreadCheck before it connects.
struct RecordingDelegate : TCPServerDelegate {
    std::vector<asio::ip::tcp::socket> sockets;
    std::vector<std::optional<asio::ip::tcp::endpoint>> peers;
    std::vector<std::string> published;
    std::vector<std::map<std::string, std::string>> failures;

    void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override {
        // The peer is asked for during the callback, while it still describes this connection.
        // Keeping the socket in the vector keeps the connection open, since an asio socket closes
        // when destroyed.
        peers.push_back(server->peer());
        sockets.push_back(std::move(socket));
    }
    void serverDidEnableBonjour(TCPServer*, const std::string& name) override { published.push_back(name); }
    void serverDidNotEnableBonjour(TCPServer*, const std::map<std::string, std::string>& error) override {
        failures.push_back(error);
    }
};

// A blocking client on its own io_context, bound to a chosen local address so the listener's
// view of the peer can be checked.
asio::ip::tcp::socket connectFrom(asio::io_context& io, const char* localAddress, uint16_t port) {
    // The socket refers to io, so the caller's io_context must outlive the socket returned.
    asio::ip::tcp::socket s(io);
    s.open(asio::ip::tcp::v4());
    // Binding has to come between open and connect, or the system would choose the source address
    // itself. Port 0 leaves just the port to the system.
    s.bind(asio::ip::tcp::endpoint(asio::ip::make_address_v4(localAddress), 0));
    // A blocking connect finishes once the kernel has completed the handshake, before the server
    // accepts, so a client and its listener can share one thread.
    s.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    return s;
}

TEST(TCPServer, PortZeroListensOnARealPortAndHandsConnectionsOverWithThePeer) {
    RecordingDelegate delegate;
    TCPServer server;
    server.setDelegate(&delegate);
    test::LogCapture log;
    // Starts out as a failure code, so that None afterwards proves start wrote to it.
    TCPServerError error = TCPServerError::CouldNotBindToIPv4Address;
    ASSERT_TRUE(server.start(&error));
    EXPECT_EQ(error, TCPServerError::None);
    ASSERT_NE(server.port(), 0);
    EXPECT_TRUE(server.isListening());
    // The address is written with commas, the form FTP uses in a PASV reply; all zeros means every
    // IPv4 interface.
    EXPECT_EQ(server.ipAddress(), "0,0,0,0");
    EXPECT_TRUE(log.contains("Listening on port " + std::to_string(server.port()) + "."));

    asio::io_context io;
    const char* sources[] = {"127.0.0.1", "127.0.0.2"};
    std::vector<asio::ip::tcp::socket> clients;
    for (const char* source : sources) {
        clients.push_back(connectFrom(io, source, server.port()));
        // Accepted sockets stay in the vector, so the wait is for the running total: 1 after the
        // first client, 2 after the second.
        size_t want = clients.size();
        ASSERT_TRUE(test::waitUntil([&] { return delegate.sockets.size() == want; }, 10)) << source;
        auto peer = delegate.peers.back();
        ASSERT_TRUE(peer.has_value());
        // What the server sees as the remote end is the client's local end, so both the address
        // and the port must agree.
        EXPECT_EQ(*peer, clients.back().local_endpoint());
    }

    // The handed-over socket is live in both directions.
    asio::write(delegate.sockets[1], asio::buffer("hi", 2));
    std::array<char, 2> got{};
    // asio::read returns only when the array is full or the read fails, so two bytes arriving
    // apart are still read whole.
    asio::read(clients[1], asio::buffer(got));
    EXPECT_EQ(std::string(got.data(), 2), "hi");
}

TEST(TCPServer, AJustClosedPortBindsAgain) {
    RecordingDelegate delegate;
    uint16_t port = 0;
    {
        // The block ends the first server and its client before the second server starts; the port
        // number is what is carried over.
        TCPServer first;
        first.setDelegate(&delegate);
        ASSERT_TRUE(first.start());
        port = first.port();
        asio::io_context io;
        auto client = connectFrom(io, "127.0.0.1", port);
        ASSERT_TRUE(test::waitUntil([&] { return !delegate.sockets.empty(); }, 10));
        // The server side closes first, leaving the port in TIME_WAIT.
        delegate.sockets.front().close();
        EXPECT_TRUE(first.stop());
        EXPECT_FALSE(first.isListening());
    }
    TCPServer second;
    // The number has to be fixed, because with 0 the system could pick another port and nothing
    // would be shown about binding this one again.
    second.setUseAssignedPort(port);
    TCPServerError error = TCPServerError::None;
    // On Linux a port with a connection in TIME_WAIT can be bound again only with SO_REUSEADDR, so
    // this fails if the listener binds without it.
    ASSERT_TRUE(second.start(&error)) << static_cast<int>(error);
    EXPECT_EQ(second.port(), port);
}

TEST(TCPServer, APortInUseByALiveListenerFailsWithTheBindCode) {
    TCPServer first;
    ASSERT_TRUE(first.start());
    TCPServer second;
    second.setUseAssignedPort(first.port());
    TCPServerError error = TCPServerError::None;
    // The first server is still listening, and address reuse does not override a live listener on
    // Linux. The failure therefore comes from the bind step, and the code must say so.
    EXPECT_FALSE(second.start(&error));
    EXPECT_EQ(error, TCPServerError::CouldNotBindToIPv4Address);
    EXPECT_FALSE(second.isListening());
}

TEST(TCPServer, ADataListenerBindsTheGivenAddressOnly) {
    TCPServer server;
    // Must come before start, which does the binding.
    server.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.ipAddress(), "127,0,0,1");
    asio::io_context io;
    asio::ip::tcp::socket other(io);
    std::error_code ec;
    other.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.2"), server.port()), ec);
    EXPECT_TRUE(ec);
}

TEST(TCPServer, ListenerOnAnotherThreadDeliversThere) {
    // Declared before the server so that it is destroyed after it, since the server runs on this
    // thread's loop.
    platform::LoopThread thread("listener");
    RecordingDelegate delegate;
    TCPServer server;
    server.setDelegate(&delegate);
    ASSERT_TRUE(server.start(thread.loop()));
    struct ThreadCheck : TCPServerDelegate {
        platform::RunLoop* loop = nullptr;
        std::atomic<bool> delivered{false};
        std::atomic<bool> onThread{false};
        void didAcceptConnectionForServer(TCPServer*, asio::ip::tcp::socket) override {
            // onThread is stored before delivered because the test reads it as soon as it sees
            // delivered. The default atomic order keeps the two stores in sequence for the other
            // thread.
            onThread = loop->isCurrent();
            delivered = true;
        }
    } check;
    check.loop = &thread.loop();
    // The delegate is swapped before any client of this test connects, so no connection is being
    // handed over meanwhile.
    server.setDelegate(&check);
    asio::io_context io;
    auto client = connectFrom(io, "127.0.0.1", server.port());
    ASSERT_TRUE(test::waitUntil([&] { return check.delivered.load(); }, 5));
    EXPECT_TRUE(check.onThread);
    // check is declared after server and is destroyed first, so the listener is stopped while its
    // delegate still exists.
    server.stop();
}

TEST(TCPServer, BonjourTypeFromIdentifier) {
    struct Case {
        const char* identifier;
        std::optional<std::string> type;
    };
    const Case cases[] = {
        {"Tidewater-FTPServer", "_Tidewater-FTPServer._tcp."},
        {"Tidewater-WebServer", "_Tidewater-WebServer._tcp."},
        {"x", "_x._tcp."},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        // The identifier is put between "_" and "._tcp.", so "x" gives "_x._tcp."; an empty one
        // gives no type, where plain joining would give "_._tcp.".
        EXPECT_EQ(TCPServer::bonjourTypeFromIdentifier(c.identifier), c.type);
    }
}

TEST(TCPServer, LocalAddressIsTheLastMatchingInterface) {
    const std::vector<std::pair<std::string, std::string>> interfaces = {
        {"lo", "127.0.0.1"}, {"en0", "192.168.1.5"}, {"wlan0", "10.0.0.9"}, {"en1", "172.16.0.2"}};
    struct Case {
        const char* part;
        std::optional<std::string> address;
    };
    const Case cases[] = {{"en", "172.16.0.2"}, {"lo", "127.0.0.1"}, {"wlan", "10.0.0.9"}, {"ppp", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(TCPServer::lastAddressMatching(interfaces, c.part), c.address);
    }
    EXPECT_FALSE(TCPServer::isNullCurrentHost());
    // This one asks the machine itself, so it relies on a loopback interface called lo.
    EXPECT_EQ(TCPServer::getLocalAddress("lo"), "127.0.0.1");
}

TEST(TCPServer, AddressTextsAndDescription) {
    TCPServer server;
    ASSERT_TRUE(server.start());
    std::string port = std::to_string(server.port());
    // Unless told otherwise, the address is looked up among the machine's own interfaces.
    EXPECT_EQ(server.getListeningIPAddress(), platform::localNetworkAddress(*platform::interfaceAddresses()));
    struct Case {
        const char* trace;
        // nullopt means the lookup itself failed, which differs from a list without a usable
        // entry. Both end in no address and the text "unknown", without a port.
        std::optional<TCPServer::InterfaceList> interfaces;
        std::optional<std::string> address;
        std::string text, shortText;
    };
    const Case cases[] = {
        {"last Wi-Fi interface", TCPServer::InterfaceList{{"en0", "192.168.1.5"}, {"lo", "127.0.0.1"}, {"en1", "172.16.0.2"}},
         "172.16.0.2", "172.16.0.2 port " + port, "172.16.0.2 : " + port},
        {"no Wi-Fi", TCPServer::InterfaceList{{"lo", "127.0.0.1", true, true}}, std::nullopt, "unknown", "unknown"},
        {"wired", TCPServer::InterfaceList{{"lo", "127.0.0.1", true, true}, {"eth0", "192.0.2.2", true, false}},
         "192.0.2.2", "192.0.2.2 port " + port, "192.0.2.2 : " + port},
        {"lookup failed", std::nullopt, std::nullopt, "unknown", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        // The lambda refers to the row, not to a copy, so cases must still exist whenever the
        // server asks for its interfaces, including in the calls after the loop.
        server.setInterfaceSource([&] { return c.interfaces; });
        EXPECT_EQ(server.getListeningIPAddress(), c.address);
        EXPECT_EQ(server.getListeningAddressText(), c.text);
        EXPECT_EQ(server.getListeningAddress(), c.shortText);
    }
    // Nothing has been published, so the service is described as (null). Only the end of the text
    // is compared, as the part before it is not fixed here.
    EXPECT_NE(server.description().find("| port " + port + " | netService = (null)>"), std::string::npos)
        << server.description();
}

TEST(TCPServer, PublishingNeedsATypeAndAListener) {
    TCPServer server;
    // The type is valid here, so the refusal is due to there being no port to announce yet. After
    // start the empty type is what remains wrong.
    EXPECT_FALSE(server.enableBonjourWithDomain("local", "_tw-test._tcp.", ""));
    ASSERT_TRUE(server.start());
    EXPECT_FALSE(server.enableBonjourWithDomain("local", "", ""));
}

TEST(TCPServer, PublishingWithoutADaemonReportsTheFailureAndKeepsListening) {
    test::ScratchDir scratch("nobus");
    std::string bus = "unix:path=" + (scratch / "no-such-bus").string();
    // The path lies in the scratch folder and is never created, so connecting to the bus must
    // fail. It is set before publishing because the D-Bus library takes the address from the
    // environment when it connects.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    setenv("AVAHI_COMPAT_NOWARN", "1", 1);
    RecordingDelegate delegate;
    TCPServer server;
    server.setDelegate(&delegate);
    ASSERT_TRUE(server.start());
    // True means only that publishing has begun; the failure comes later through the delegate.
    EXPECT_TRUE(server.enableBonjourWithDomain("local", "_tw-test._tcp.", ""));
    ASSERT_TRUE(test::waitUntil([&] { return !delegate.failures.empty(); }, 10));
    EXPECT_TRUE(delegate.published.empty());
    EXPECT_TRUE(delegate.failures.front().count("NSNetServicesErrorCode"));
    // A failed announcement must not take the listener down, which the client below confirms by
    // being accepted.
    EXPECT_TRUE(server.isListening());
    asio::io_context io;
    auto client = connectFrom(io, "127.0.0.1", server.port());
    EXPECT_TRUE(test::waitUntil([&] { return !delegate.sockets.empty(); }, 10));
}

// avahi-daemon runs inside a private network namespace (tests/peers/avahi.sh) on its own
// D-Bus, so the announcement never leaves the machine.
TEST(TCPServerBonjourPeer, PublishedServiceIsSeenByABrowser) {
    // The variable holds the address of the peer's own bus. Without it the test is skipped rather
    // than failed, with the reason from AVAHI_SKIP when there is one.
    auto bus = test::peerSetting("AVAHI_DBUS");
    if (!bus) {
        auto why = test::peerSetting("AVAHI_SKIP");
        GTEST_SKIP() << (why ? *why : std::string("avahi peer not started (tests/peers/avahi.sh)"));
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->c_str(), 1);
    setenv("AVAHI_COMPAT_NOWARN", "1", 1);
    RecordingDelegate delegate;
    TCPServer server;
    server.setDelegate(&delegate);
    ASSERT_TRUE(server.start());
    auto type = TCPServer::bonjourTypeFromIdentifier("Tidewater-FTPServer");
    // The process id keeps this run's announcement apart from one made by another run.
    std::string name = "Tidewater test " + std::to_string(getpid());
    ASSERT_TRUE(server.enableBonjourWithDomain("local", *type, name));
    // Waiting for either outcome lets a failure end the wait at once, and the next line then
    // prints its text.
    ASSERT_TRUE(test::waitUntil([&] { return !delegate.published.empty() || !delegate.failures.empty(); }, 15));
    ASSERT_TRUE(delegate.failures.empty()) << delegate.failures.front().begin()->second;
    EXPECT_EQ(delegate.published.front(), name);
    EXPECT_NE(server.description().find(name), std::string::npos);

    // -p prints fields parted by semicolons, which the searches below rely on, -r adds the
    // resolved address and port, and -t ends the command once the known services are listed.
    std::string browse = "DBUS_SYSTEM_BUS_ADDRESS='" + *bus +
                         "' timeout 10 avahi-browse -rtp _Tidewater-FTPServer._tcp 2>&1";
    std::string shown = "Tidewater\\032test\\032" + std::to_string(getpid());  // avahi-browse -p escapes spaces
    std::string seen;
    // The port stands only in resolved lines, so waiting for it also waits for the resolving. The
    // semicolon ties the number to the start of a field.
    std::string expect = ";" + std::to_string(server.port());
    // The result of the wait is not used: the checks below fail after a timeout too, and they
    // print the last output.
    test::waitUntil([&] {
        seen = test::commandOutput(browse);
        return seen.find(expect) != std::string::npos;
    }, 60);
    EXPECT_NE(seen.find(shown + ";_Tidewater-FTPServer._tcp;local"), std::string::npos) << seen;
    EXPECT_NE(seen.find(expect), std::string::npos) << seen;

    server.disableBonjour();
    std::string after;
    // Browsers learn of a withdrawal with some delay, so the command is repeated until the name is
    // gone.
    test::waitUntil([&] {
        after = test::commandOutput(browse);
        return after.find(shown) == std::string::npos;
    }, 60);
    EXPECT_EQ(after.find(shown), std::string::npos) << after;
}

}  // namespace
}  // namespace tw
