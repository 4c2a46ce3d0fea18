// The Wi-Fi FTP sharing server's command interpreter: one client's byte stream through a real
// loopback connection, the shared folder a scratch tree with links that lead out of it. Nothing
// beside the shared folder may change, and the server must let the connection go once the
// client has sent everything and closed its side.
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SecretSettings.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/TCPServer.h"
#include "protocols/sharing/FTPServer.h"
#include "support/FuzzSupport.h"

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <csignal>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using tw::platform::RunLoop;

constexpr double kPatience = 10;  // seconds: far beyond what any input needs

struct World {
    fs::path scratch, root, outside;
    tw::FTPServerHost host;
    tw::TCPServer listener;
    asio::ip::tcp::endpoint address;
    tw::fuzz::TreeState beside;  // everything but the shared folder, as it must stay
};
World* world = nullptr;

// The same tree before every input: files, a folder the server keeps private, and links that
// lead out of the folder (absolute and relative), inside it, and round in a loop.
void plantSharedFolder() {
    const fs::path& root = world->root;
    tw::fuzz::emptyFolder(root);
    fs::create_directories(root / "sub/deeper");
    fs::create_directories(root / "PrivateKeys");
    tw::fuzz::writeFile(root / "a.txt", "hello\n");
    tw::fuzz::writeFile(root / "sub/b.bin", std::string("\0\1\2\3", 4));
    tw::fuzz::writeFile(root / "PrivateKeys/id.pem", "-----BEGIN KEY-----\n");
    fs::create_symlink(world->outside, root / "out");
    fs::create_symlink("../..", root / "sub/up");
    fs::create_symlink("../a.txt", root / "sub/a-link");
    fs::create_symlink("loop", root / "loop");
}

// One client on the server's own loop: sends the bytes, closes its sending side and reads every
// reply until the server closes. Handlers share the state, so none outlives it.
struct Client {
    explicit Client(asio::io_context& context) : socket(context) {}
    asio::ip::tcp::socket socket;
    std::string bytes;
    char replies[65536];
    bool ended = false;

    static void readReplies(const std::shared_ptr<Client>& c) {
        c->socket.async_read_some(asio::buffer(c->replies), [c](std::error_code ec, size_t) {
            if (ec) c->ended = true;  // the end of the stream, or a reset
            else readReplies(c);
        });
    }
};

bool converse(const uint8_t* data, size_t size) {
    auto client = std::make_shared<Client>(RunLoop::main().context());
    std::error_code ec;
    client->socket.connect(world->address, ec);
    if (ec) tw::fuzz::finding("cannot reach the server: " + ec.message());
    client->bytes.assign(reinterpret_cast<const char*>(data), size);
    asio::async_write(client->socket, asio::buffer(client->bytes), [client](std::error_code, size_t) {
        std::error_code ignored;
        client->socket.shutdown(asio::socket_base::shutdown_send, ignored);
    });
    Client::readReplies(client);
    bool ended = RunLoop::main().runUntil([&] { return client->ended; }, kPatience);
    client->socket.close(ec);
    RunLoop::main().runPending();
    return ended;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    world = new World;
    world->scratch = tw::fuzz::scratchFolder();
    world->outside = world->scratch / "outside";
    fs::create_directories(world->outside / "dir");
    tw::fuzz::writeFile(world->outside / "secret.txt", "outside\n");
    tw::fuzz::writeFile(world->outside / "dir/inner.txt", "outside too\n");

    namespace platform = tw::platform;
    platform::Sandbox::configure(world->scratch / "home");
    platform::Sandbox::prepare();
    platform::Keychain::configure(world->scratch / "keychain");
    platform::UserDefaults::reloadStandard();
    tw::installSecretSettings();
    auto& settings = platform::UserDefaults::standard();
    settings.setObject("tw", tw::kFileShareUserKey);
    settings.setObject(tw::myEncryptString1("pw"), tw::kFileSharePassKey);
    world->root = platform::Sandbox::savedFiles();
    fs::create_directories(world->root);

    RunLoop::main();
    world->listener.setDelegate(&world->host);
    world->listener.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
    if (!world->listener.start(RunLoop::main())) tw::fuzz::finding("the sharing listener did not start");
    world->address = asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), world->listener.port());
    world->beside = tw::fuzz::treeState(world->scratch, world->root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plantSharedFolder();
    if (!converse(data, size)) tw::fuzz::finding("the server still holds the connection after the client closed");
    if (!RunLoop::main().runUntil([] { return world->host.connectedClients() == 0; }, kPatience))
        tw::fuzz::finding("a server connection outlived its client");
    RunLoop::main().runPending();
    std::string changed = tw::fuzz::treeDifference(world->beside, tw::fuzz::treeState(world->scratch, world->root));
    if (!changed.empty()) tw::fuzz::finding("beside the shared folder: " + changed);
    return 0;
}
