/*
 * Runs FTPActiveDataListener against a vsftpd peer and against a raw socket. The first test logs
 * in over a hand-driven control connection, starts the listener on the address that connection
 * uses, sends PORT with the listener's host and port, then reads a listing from the socket handed
 * over. The second resets a connection before it can be accepted. Callbacks arrive while
 * test::waitUntil pumps the main loop, so they write to the tests' locals without locks.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/read.hpp>

#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/net/NetStream.h"
#include "protocols/ftp/FTPActiveDataListener.h"
#include "protocols/ftp/FTPCommandTable.h"
#include "protocols/ftp/FTPReplyAssembler.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

using platform::NetStream;
using platform::RunLoop;

// A plain control connection driven on the main loop, command by command.
class Control {
public:
    // The callback writes to a local by reference, so the wait of 10 is longer than the connect's
    // limit of 5. ok_ turns true only when the callback came and its error code is empty.
    explicit Control(int port) : stream_(NetStream::create(RunLoop::main().context())) {
        std::optional<std::error_code> result;
        stream_->connect("127.0.0.1", static_cast<uint16_t>(port), 5, [&](std::error_code ec) { result = ec; });
        test::waitUntil([&] { return result.has_value(); }, 10);
        ok_ = result && !*result;
    }
    bool ok() const { return ok_; }
    NetStream& stream() { return *stream_; }

    // A complete reply already held by the assembler is returned before more is read, since one
    // read can bring two replies at once. Gives a default FTPReply when a read stays silent for 10
    // s or after 50 rounds.
    FTPReply reply() {
        std::vector<std::string> lines;
        for (int i = 0; i < 50; ++i) {
            if (auto r = assembler_.next(lines, false)) return *r;
            bool got = false;
            stream_->readSome(4096, [&](std::error_code ec, std::string_view bytes) {
                got = true;
                assembler_.append(bytes);
            });
            if (!test::waitUntil([&] { return got; }, 10)) break;
        }
        return {};
    }
    // The line must carry its own "\r\n". One reply is taken, so a command answered twice, such as
    // LIST, is written to the stream directly.
    FTPReply command(const std::string& line) {
        stream_->write(line, nullptr);
        return reply();
    }

private:
    std::shared_ptr<NetStream> stream_;
    FTPReplyAssembler assembler_;
    bool ok_ = false;
};

TEST(FTPActiveDataPeer, PortListenerTakesOnlyTheServersConnection) {
    Control control(test::requirePeerPort("VSFTPD_PORT"));
    ASSERT_TRUE(control.ok());
    EXPECT_EQ(control.reply().code, 220);
    EXPECT_EQ(control.command("USER " + test::requirePeerSetting("PEER_USER") + "\r\n").code, 331);
    EXPECT_EQ(control.command("PASS " + test::requirePeerSetting("PEER_PASSWORD") + "\r\n").code, 230);

    auto local = control.stream().localEndpoint();
    auto server = control.stream().peerEndpoint();
    ASSERT_TRUE(local && server);
    std::optional<asio::ip::tcp::socket> data;
    FTPActiveDataListener listener;
    std::string error;
    ASSERT_TRUE(listener.start(RunLoop::main(), local->address(), server->address(),
                               [&](asio::ip::tcp::socket s) { data.emplace(std::move(s)); }, &error))
        << error;
    EXPECT_EQ(listener.hostArgument(), "127,0,0,1");

    // A stranger on another loopback address is turned away and the listener keeps waiting.
    asio::ip::tcp::socket stranger(RunLoop::main().context());
    stranger.open(asio::ip::tcp::v4());
    stranger.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
    stranger.connect(asio::ip::tcp::endpoint(local->address(), listener.port()));
    char byte;
    std::error_code strangerEnd;
    // Asynchronous because the listener works on this same loop: a blocking read would keep it
    // from taking and closing the stranger.
    stranger.async_read_some(asio::buffer(&byte, 1), [&](std::error_code ec, std::size_t) { strangerEnd = ec; });
    ASSERT_TRUE(test::waitUntil([&] { return bool(strangerEnd); }, 10));
    EXPECT_EQ(strangerEnd, asio::error::eof);
    EXPECT_FALSE(data);
    EXPECT_TRUE(listener.isListening());

    FTPCommandInputs in;
    in.portAddress = listener.hostArgument();
    in.portNumber = listener.port();
    EXPECT_EQ(control.command(FTPCommandTable::build(FTPState::Port, in).line).code, 200);
    control.stream().write("LIST\r\n", nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return data.has_value(); }, 10));
    EXPECT_FALSE(listener.isListening());
    std::string listing;
    std::error_code ec;
    // Reads until the server closes the data connection, so end of file is the expected result,
    // not a failure.
    asio::read(*data, asio::dynamic_buffer(listing), ec);
    EXPECT_EQ(ec, asio::error::eof);
    FTPReply first = control.reply();
    EXPECT_EQ(first.code, 150);
    EXPECT_EQ(control.reply().code, 226);
}

// A data connection reset before the listener took it cannot be read from: the wait ends as a
// failure (the engine's "Unable to accept PORT response from the FTP server.") instead of
// running into the data time-out.
TEST(FTPActiveDataListenerTest, AConnectionResetBeforeItIsTakenEndsTheWaitAsAFailure) {
    const auto loopback = asio::ip::make_address("127.0.0.1");
    bool accepted = false, failed = false;
    FTPActiveDataListener listener;
    ASSERT_TRUE(listener.start(RunLoop::main(), loopback, loopback, [&](asio::ip::tcp::socket) { accepted = true; },
                               nullptr, [&] { failed = true; }));
    // Connected and reset while the main loop, which takes connections, is not running.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(listener.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // Linger switched on with a time of zero makes close() send a reset instead of the normal end.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    ASSERT_TRUE(test::waitUntil([&] { return failed || accepted; }, 10));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(listener.isListening());
}

}  // namespace
}  // namespace tw
