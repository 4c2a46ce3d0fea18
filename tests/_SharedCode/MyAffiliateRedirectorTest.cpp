/*
 * Runs a redirector against a small HTTP server on the loopback address and checks what it opens,
 * shows and reports. The server answers from a fixed map of replies on its own thread, while the
 * test thread waits with waitUntil for the outcome to reach the application object or the front
 * alert. Both of those are shared beyond this test, so it compares against a count taken at the
 * start and takes the alert down at the end.
 */
#include "_SharedCode/MyAffiliateRedirector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "support/PythonHttpServer.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

// Answers each path with its fixed reply, one connection at a time, until it goes.
class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port asks the system for a free one, which getsockname reads back into the
        // same structure. port_ is set before the thread starts and before url() can be called.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Order matters: shutdown makes the blocked accept fail, which ends serve(), so join can
    // return. The descriptor is closed once the thread no longer uses it.
    ~ScriptedHttpServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        for (;;) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buf[4096];
            ssize_t n;
            while (request.find("\r\n\r\n") == std::string::npos && (n = ::read(client, buf, sizeof buf)) > 0)
                request.append(buf, static_cast<size_t>(n));
            // For "GET /link HTTP/1.1" the first space is at 3, so start is 4, and the next space
            // at 9 gives the 5 characters of /link. A client that sends nothing gives npos + 1 = 0
            // and an empty path, which gets the 404.
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            auto it = replies_.find(path);
            const std::string reply = it != replies_.end() ? it->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
            // Scripted replies stop after their last header line; this adds one more header and
            // the blank line that ends the head.
            const std::string whole = reply + "Connection: close\r\n\r\n";
            (void)!::write(client, whole.data(), whole.size());
            ::close(client);
        }
    }
    std::map<std::string, std::string> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class MyAffiliateRedirectorTest : public test::SandboxTest {
protected:
    platform::UIApplication& app() { return platform::UIApplication::sharedApplication(); }
};

TEST_F(MyAffiliateRedirectorTest, OpensTheLastAddressThatRedirectedAndTellsOfAFailedConnection) {
    ScriptedHttpServer server({
        {"/link", "HTTP/1.1 302 Found\r\nLocation: /store/app\r\nContent-Length: 0\r\n"},
        {"/store/app", "HTTP/1.1 301 Moved\r\nLocation: /store/app/page\r\nContent-Length: 0\r\n"},
        {"/store/app/page", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"},
    });
    auto view = std::make_shared<platform::UIView>(platform::Rect{0, 0, 320, 480});
    const std::size_t openedBefore = app().openedURLs().size();
    auto redirector = std::make_shared<MyAffiliateRedirector>();
    redirector->doActivityIndicatorInView(view.get());
    ASSERT_EQ(view->subviews().size(), 1u);
    redirector->openReferralString(server.url("/link"));
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    ASSERT_TRUE(test::waitUntil([&] { return app().openedURLs().size() > openedBefore; }, 20));
    // /link redirects to /store/app, which redirects to /store/app/page, which answers 200. The
    // address opened is the last one that answered with a redirect, not the page at the end.
    EXPECT_EQ(app().openedURLs().back(), server.url("/store/app"));
    EXPECT_EQ(redirector->iTunesURL(), server.url("/store/app"));
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(view->subviews().empty());

    auto failing = std::make_shared<MyAffiliateRedirector>();
    // Nothing is expected to listen on this port, so the connection fails and an alert takes the
    // place of an opened address.
    failing->openReferralURL("http://127.0.0.1:" + std::to_string(test::freeLoopbackPort()) + "/link");
    ASSERT_TRUE(test::waitUntil([] { return platform::UIAlertView::frontAlert() != nullptr; }, 20));
    auto alert = platform::UIAlertView::frontAlert();
    EXPECT_EQ(alert->title(), "No Internet Connection?");
    EXPECT_EQ(alert->message(), "Please connect to the Internet and try again.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    EXPECT_EQ(app().openedURLs().size(), openedBefore + 1);
    platform::UIAlertView::dismissAllForTesting();
}

}  // namespace
}  // namespace tw
