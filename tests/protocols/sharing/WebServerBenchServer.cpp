/*
 * Sets up just enough of the application in a given folder to run the real sharing server from a
 * test binary: folders, keychain, settings and page files first, then a listener whose delegate
 * hands each socket to the web server. Serving happens on the main run loop, so nothing is
 * answered before loop.run().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "_SharedCode/Globals.h"
#include "_SharedCode/SecretSettings.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/TCPServer.h"
#include "protocols/sharing/WebServer.h"
#include "protocols/sharing/WebServerFiles.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The sharing server for bench/webserver.sh: serves TW_WEBSERVER_BENCH_HOME's Saved Files on a
// free loopback port (written to "port" there) until a file "stop" appears. Skipped otherwise.
TEST(WebServerBench, Serve) {
    const char* home = std::getenv("TW_WEBSERVER_BENCH_HOME");
    if (!home) GTEST_SKIP() << "run by bench/webserver.sh";
    platform::Sandbox::configure(home);
    platform::Sandbox::prepare();
    platform::Keychain::configure(fs::path(home) / "keychain");
    platform::UserDefaults::reloadStandard();
    installSecretSettings();
    globalUserDefaults = &platform::UserDefaults::standard();
    registerWebServerFilesInstaller();
    CopyWebServerFiles();

    struct Acceptor : TCPServerDelegate {
        void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override {
            WebServer::serve(server, std::move(socket));
        }
    } acceptor;
    TCPServer listener;
    listener.setDelegate(&acceptor);
    listener.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
    ASSERT_TRUE(listener.start(platform::RunLoop::main()));
    // The temporary stream is flushed and closed at the end of this statement, so the port is on
    // disk before the loop starts.
    std::ofstream(fs::path(home) / "port") << listener.port() << "\n";
    auto& loop = platform::RunLoop::main();
    loop.every(0.2, [&] {
        // Polled five times a second; a stop file left from an earlier run ends the loop at the
        // first tick.
        if (fs::exists(fs::path(home) / "stop")) loop.stop();
    });
    loop.run();
    listener.stop();
}

}  // namespace
}  // namespace tw
