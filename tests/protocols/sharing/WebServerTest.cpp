/*
 * Drives the sharing server over real sockets with curl, wget and Python clients, and checks the
 * replies, stored files, logins, time limits and logs. The main loop serves while a helper thread
 * runs the client command, so a test sends its requests through run(), curl() or python() and must
 * not block the main thread itself. The fixture listens on loopback over the sandbox's Saved
 * Files, and its teardown waits until the connections have ended. Settings and time limits are
 * program-wide state that a test changes before it sends a request.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <cstdio>
#include <thread>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "protocols/TCPServer.h"
#include "protocols/sharing/WebServer.h"
#include "protocols/sharing/WebServerFiles.h"
#include "support/RecordingServices.h"
#include "support/Regex.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using platform::Sandbox;

struct Acceptor : TCPServerDelegate {
    void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override {
        WebServer::serve(server, std::move(socket));
    }
};

// Repeatable pseudo-random bytes: the same size and seed give the same content. The unsigned
// 32-bit arithmetic wraps around, which is well defined, and each byte is taken from the top eight
// bits of the state, since the low bits of such a generator repeat after a short period.
std::string binaryBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Inside single quotes the shell takes every byte as it is except the quote itself. So a quote
// closes the string, adds an escaped quote and opens the string again: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The sharing server on a free loopback port, with real clients run on a helper thread while
// the main loop serves them.
class WebServerTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        globalUserDefaults = &platform::UserDefaults::standard();
        registerWebServerFilesInstaller();
        CopyWebServerFiles();
        files_ = Sandbox::savedFiles();
        // Delegate and address are set before start(), so that the first connection already finds
        // its handler and the port is bound on loopback only.
        listener_.setDelegate(&acceptor_);
        listener_.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
        ASSERT_TRUE(listener_.start(platform::RunLoop::main()));
        base_ = "http://127.0.0.1:" + std::to_string(listener_.port());
    }
    void TearDown() override {
        // The order matters: first no new connections, then the open ones run out, and only then
        // do the installer and the sandbox go away, which a connection still being served could
        // need.
        listener_.stop();
        // Waiting here keeps the main loop turning, which the open connections need to come to
        // their end. The check after it reports a connection that is still alive after 10 s.
        test::waitUntil([] { return WebServer::liveConnections() == 0; }, 10);
        EXPECT_EQ(WebServer::liveConnections(), 0);
        // The limits outlive the fixture, so the short timeouts of one test are put back to their
        // defaults before the next.
        WebServer::timing() = {};
        setWebServerFilesInstaller(nullptr);
        SandboxTest::TearDown();
    }

    // Runs a shell command while the main loop serves; returns its standard output.
    std::string run(const std::string& command, int* exitStatus = nullptr) {
        std::atomic<bool> done{false};
        std::string out;
        // Stays -1 if the command cannot be started; otherwise it becomes the raw wait status from
        // pclose(), not the bare exit code.
        int status = -1;
        // The command blocks its thread while it waits for the server, and the server answers on
        // the main thread. Run on the main thread, the two would wait for each other.
        std::thread worker([&] {
            FILE* p = ::popen(command.c_str(), "r");
            if (p) {
                char buf[65536];
                size_t n;
                while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
                status = ::pclose(p);
            }
            // Set last, so that the output and the status are complete when the main thread sees
            // it.
            done = true;
        });
        test::waitUntil([&] { return done.load(); }, 120);
        // Joined even if the 120 s have run out, because the thread writes to local variables of
        // this function. The clients' own time limits, such as curl's 60 s, bound this wait.
        worker.join();
        if (exitStatus) *exitStatus = status;
        return out;
    }
    // curl's view: the header block, then the body into a file.
    struct Reply {
        std::string head;
        std::string body;
    };
    Reply curl(const std::string& args) {
        fs::path headFile = scratch_.path() / "head.txt", bodyFile = scratch_.path() / "body.bin";
        // The last reply is removed first: a request that fails before a header or body arrives
        // then gives empty strings and not the reply of the request before it.
        fs::remove(headFile);
        fs::remove(bodyFile);
        // The arguments go into the shell command as they are, so the caller has to quote whatever
        // the shell would act on. curl's own error text ends up in the output of run(), which is
        // dropped here.
        run("curl -sS --max-time 60 -D " + headFile.string() + " -o " + bodyFile.string() + " " + args + " 2>&1");
        return {fs::exists(headFile) ? test::readFile(headFile) : "", fs::exists(bodyFile) ? test::readFile(bodyFile) : ""};
    }
    // Python's http.client with a raw request; prints the status line, headers and body.
    std::string python(const std::string& script) {
        fs::path file = scratch_.path() / "client.py";
        // PORT and FILES are defined ahead of the script, so the scripts can use both. The
        // shell-quoted path also serves as a Python string, which holds as long as it contains no
        // quote or backslash.
        test::writeFile(file, "import socket, http.client, base64, sys\nPORT=" + std::to_string(listener_.port()) +
                                  "\nFILES=" + shellQuote(files_.string()) + "\n" + script);
        return run("/usr/bin/python3 " + file.string() + " 2>&1");
    }

    // Declared before the listener and so destroyed after it, because the listener is given a
    // pointer to it.
    Acceptor acceptor_;
    TCPServer listener_;
    // These two record calls made to the application, and the tests count them by name.
    test::RecordingAppServices services_;
    test::RecordingLocalFileServices localFiles_;
    fs::path files_;
    std::string base_;
};

// The line end is part of the search, so "Content-Length: 3" does not match a header that says 30.
// The start is not tied to the start of a line.
bool hasLine(const std::string& head, const std::string& line) { return head.find(line + "\r\n") != std::string::npos; }

TEST_F(WebServerTest, FolderPageDownloadAndTemplates) {
    // The name is shown on the page, so its quote and angle brackets have to come out as entities
    // there.
    globalUserDefaults->setObject("Ann's <Phone>", kiPhoneNameKey);
    std::string content = binaryBytes(200000, 1);
    test::writeFile(files_ / "Tom & Jerry's.bin", content);
    test::writeFile(files_ / "notes.txt", "hello\n");
    fs::create_directories(files_ / "Sub Folder");
    test::writeFile(files_ / "Sub Folder/inner.txt", "inner");

    // The browser's name decides the layout when there is neither a query nor a cookie, so it is
    // given here and not left to curl's own.
    Reply page = curl("-A 'Mozilla/5.0 (X11; Linux x86_64)' " + base_ + "/");
    EXPECT_EQ(page.head.substr(0, page.head.find("\r\n")), "HTTP/1.0 200 OK");
    for (const char* line : {"Server: TidewaterPRO/3.2.1", "Content-Type: text/html", "Connection: close"})
        EXPECT_TRUE(hasLine(page.head, line)) << line << "\n" << page.head;
    EXPECT_TRUE(std::regex_search(page.head, std::regex("\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n")));
    // The announced length must be that of the finished page, after the placeholders are filled
    // and the rows added.
    EXPECT_TRUE(hasLine(page.head, "Content-Length: " + std::to_string(page.body.size())));
    EXPECT_EQ(page.head.find("Set-Cookie"), std::string::npos);
    EXPECT_NE(page.body.find("styles-pc.css"), std::string::npos);  // desktop layout
    EXPECT_NE(page.body.find("Ann&#39;s &lt;Phone&gt;"), std::string::npos);
    EXPECT_NE(page.body.find("<a href='Sub%20Folder/'>Sub Folder</a>"), std::string::npos);
    // 200000 bytes divided by 1024 is 195.3. The name appears percent-encoded in the link and with
    // entities in the label.
    EXPECT_NE(page.body.find("<a href='Tom%20%26%20Jerry%27s.bin'>Tom &amp; Jerry&#39;s.bin</a></td><td class='size'>195.3 KB</td>"),
              std::string::npos);
    EXPECT_LT(page.body.find("Sub%20Folder/"), page.body.find("notes.txt"));  // folders first
    EXPECT_NE(page.body.find("src='/3-doc-txt.png'"), std::string::npos);
    EXPECT_GT(services_.count("serverIsActive"), 0);

    // The file comes back byte for byte, with the file reply's headers.
    Reply file = curl(base_ + "/Tom%20%26%20Jerry%27s.bin");
    EXPECT_EQ(file.head.substr(0, file.head.find("\r\n")), "HTTP/1.0 200 OK");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200000 binary bytes.
    EXPECT_TRUE(file.body == content);
    for (const char* line : {"Content-Length: 200000", "Cache-Control: max-age=3600", "Connection: close",
                             "Content-Type: application/octet-stream"})
        EXPECT_TRUE(hasLine(file.head, line)) << line << "\n" << file.head;
    // The pattern also fixes the order: Content-Type follows directly after Last-Modified.
    EXPECT_TRUE(std::regex_search(file.head, std::regex("\r\nLast-Modified: .* GMT\r\nContent-Type")));
    EXPECT_TRUE(std::regex_search(file.head, std::regex("\r\nExpires: [A-Z][a-z]{2}, [^\r]*\\d\r\n")));
    EXPECT_TRUE(hasLine(curl(base_ + "/notes.txt").head, "Content-Type: text/plain"));

    // A phone gets the simple page; the query choice comes back as a cookie that sticks.
    EXPECT_NE(curl("-A 'Mozilla/5.0 (iPhone; CPU iPhone OS 4_2 like Mac OS X)' " + base_ + "/").body.find("/styles.css"),
              std::string::npos);
    // The choice is made in a subfolder, but the cookie carries path=/, so a browser sends it back
    // for every folder.
    Reply chosen = curl(base_ + "/Sub%20Folder/?simple=yes");
    EXPECT_TRUE(hasLine(chosen.head, "Set-Cookie: simple=yes; path=/;")) << chosen.head;
    EXPECT_NE(chosen.body.find("<a href='..'>"), std::string::npos);
    // Each curl run starts without cookies, so -b plays the browser that sends the earlier choice
    // back.
    EXPECT_NE(curl("-b simple=yes " + base_ + "/").body.find("/styles.css"), std::string::npos);
    // Only the layout choice is ever set as a cookie, whatever the query holds.
    EXPECT_EQ(curl("'" + base_ + "/?a=1%0d%0aSet-Cookie:%20x=1'").head.find("Set-Cookie"), std::string::npos);

    // Template files are served from the template folder unless Saved Files has its own.
    EXPECT_EQ(curl(base_ + "/styles.css").body, test::readFile(Sandbox::resources() / "styles.css"));
    // A file of the same name in Saved Files hides the template, so the shared folder has to be
    // looked up first.
    test::writeFile(files_ / "styles.css", "mine");
    EXPECT_EQ(curl(base_ + "/styles.css").body, "mine");
    EXPECT_EQ(curl(base_ + "/3-folder.png").body, test::readFile(Sandbox::resources() / "3-folder.png"));
}

TEST_F(WebServerTest, EditedTemplateShowsAtTheNextRequest) {
    const fs::path folder = Sandbox::documents() / "WebServer";
    const std::string header = test::readFile(folder / "header-pc.html");
    const std::string desktop = "-A 'Mozilla/5.0 (X11; Linux x86_64)' " + base_ + "/";
    Reply before = curl(desktop);
    EXPECT_NE(before.body.find("styles-pc.css"), std::string::npos);
    EXPECT_EQ(before.body.find("Edited by hand"), std::string::npos);

    // The placeholder has to be filled in the edited text too. This test sets no device name, and
    // the page then shows Tidewater.
    test::writeFile(folder / "header-pc.html", header + "<p>Edited by hand for **IPHONENAME**</p>");
    test::writeFile(folder / "footer-pc.html", "<p>New footer</p>");
    Reply after = curl(desktop);
    EXPECT_NE(after.body.find("<p>Edited by hand for Tidewater</p>"), std::string::npos) << after.body;
    EXPECT_TRUE(after.body.ends_with("<p>New footer</p>")) << after.body;
    // An edited template changes the page size, so a length kept from the earlier reply would cut
    // the page or leave the client waiting.
    EXPECT_TRUE(hasLine(after.head, "Content-Length: " + std::to_string(after.body.size())));

    // Without the desktop header every browser gets the simple layout, and back again.
    fs::remove(folder / "header-pc.html");
    EXPECT_NE(curl(desktop).body.find("/styles.css"), std::string::npos);
    test::writeFile(folder / "header-pc.html", header);
    EXPECT_NE(curl(desktop).body.find("styles-pc.css"), std::string::npos);
}

// The page templates are read through the door as every other reader below Documents: one that is
// a link to a file outside is not read into the page.
TEST_F(WebServerTest, ATemplateLeadingOutIsNotReadIntoThePage) {
    test::writeFile(scratch_.path() / "outside.html", "OUTSIDE");
    for (const char* name : {"header.html", "footer.html"}) {
        fs::remove(Sandbox::documents() / "WebServer" / name);
        fs::create_symlink(scratch_.path() / "outside.html", Sandbox::documents() / "WebServer" / name);
    }
    // The query asks for the simple layout, the one that uses header.html and footer.html; the
    // desktop page would not touch the two links.
    Reply page = curl("'" + base_ + "/?simple=yes'");
    // The page is still answered with 200: a template that may not be read costs only its own
    // text.
    EXPECT_EQ(page.head.substr(0, page.head.find("\r\n")), "HTTP/1.0 200 OK");
    EXPECT_EQ(page.body.find("OUTSIDE"), std::string::npos) << page.body;
}

TEST_F(WebServerTest, MissingFilesAndPathEscapesGet404) {
    test::writeFile(Sandbox::documents() / "secret.txt", "SECRET");
    fs::create_directories(files_ / "PrivateKeys/deeper");
    test::writeFile(files_ / "PrivateKeys/id_rsa", "SECRET");
    test::writeFile(files_ / "PrivateKeys/deeper/key", "SECRET");
    // Two kinds of link: "outside" leads out of the shared folder, while "keys" stays within it
    // but reaches the private folder under another name. Both have to be judged by where they
    // lead.
    fs::create_symlink(Sandbox::documents(), files_ / "outside");
    fs::create_symlink(files_ / "PrivateKeys", files_ / "keys");

    Reply missing = curl(base_ + "/nothing.txt");
    EXPECT_EQ(missing.head.substr(0, missing.head.find("\r\n")), "HTTP/1.0 404 OK");  // the 404 template
    // The missing file is answered with the 404 template's own bytes, sent like a file.
    EXPECT_EQ(missing.body, test::readFile(Sandbox::resources() / "404.html"));

    // The list has plain and percent-encoded dots, an encoded slash, another letter case, links,
    // and encoded NUL and line-end bytes. So the path has to be checked after decoding, and the
    // private folder's name without regard to case.
    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/a/../../secret.txt", "/outside/secret.txt",
                             "/..%2fsecret.txt", "/PrivateKeys/id_rsa", "/privatekeys/ID_RSA", "/keys/id_rsa",
                             "/PrivateKeys/deeper/key", "/../Documents/secret.txt", "/notes%00.txt", "/x%0d%0a.txt"}) {
        SCOPED_TRACE(path);
        // Without --path-as-is curl would resolve the dots itself and the server would never see
        // them.
        Reply r = curl("--path-as-is '" + base_ + path + "'");
        // Only the code is compared, because the text after it depends on the page sent: OK with
        // the template, Not Found with the plain message.
        EXPECT_EQ(r.head.substr(0, 13), "HTTP/1.0 404 ");
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
    }
    // A refused folder is answered with the plain Not Found status even while the template is
    // there, unlike a missing file.
    for (const char* folder : {"/../", "/outside/", "/%2e%2e/"}) {
        Reply r = curl("--path-as-is '" + base_ + folder + "'");
        EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.0 404 Not Found") << folder;
    }
    // The private folder is listed empty, at any depth and through a link.
    for (const char* folder : {"/PrivateKeys/", "/PrivateKeys/deeper/", "/keys/"}) {
        Reply r = curl(base_ + folder);
        EXPECT_EQ(r.head.substr(0, 15), "HTTP/1.0 200 OK") << folder;
        // Rows in the listing carry the class stdrow1, so a page without it shows no entry.
        EXPECT_EQ(r.body.find("stdrow1"), std::string::npos) << folder;
    }
    // Without the template, the plain message.
    fs::remove(Sandbox::documents() / "WebServer/404.html");
    Reply plain = curl(base_ + "/nothing.txt");
    EXPECT_EQ(plain.head.substr(0, plain.head.find("\r\n")), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(plain.body, "File Not Found");
}

TEST_F(WebServerTest, BasicLogin) {
    globalUserDefaults->setObject("Ann \"the\" Phone", kiPhoneNameKey);
    // In UTF-8 the bytes C3 BC are one letter, which Latin-1 writes as the single byte FC. Both
    // forms of the same login have to be accepted.
    globalUserDefaults->setObject("j\xC3\xBCrgen", kFileShareUserKey);
    // The password setting holds the scrambled form, unlike the user name above.
    globalUserDefaults->setObject(myEncryptString1("s\xC3\xA9same"), kFileSharePassKey);

    Reply none = curl(base_ + "/");
    EXPECT_EQ(none.head.substr(0, none.head.find("\r\n")), "HTTP/1.0 401 Unauthorized");
    EXPECT_TRUE(hasLine(none.head, "WWW-Authenticate: Basic Realm=\"Ann \\\"the\\\" Phone\"")) << none.head;
    EXPECT_EQ(none.body, "Login Required!");
    // A browser's first request carries no login, so it must not count as a bad one. The wrong
    // password below is what raises the count to 1.
    EXPECT_EQ(services_.count("incrementBadLogins"), 0);

    EXPECT_EQ(curl("-u 'j\xC3\xBCrgen:wrong' " + base_ + "/").head.substr(0, 12), "HTTP/1.0 401");
    EXPECT_EQ(services_.count("incrementBadLogins"), 1);
    EXPECT_EQ(curl("-u 'j\xC3\xBCrgen:s\xC3\xA9same' " + base_ + "/").head.substr(0, 15), "HTTP/1.0 200 OK");
    // An older browser sends Latin-1.
    std::string out = python(
        "c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=30)\n"
        "c.request('GET', '/', headers={'Authorization': 'Basic ' + base64.b64encode('j\\xfcrgen:s\\xe9same'.encode('latin-1')).decode()})\n"
        "print(c.getresponse().status)\n");
    EXPECT_EQ(out, "200\n");
    // Still 1: neither the UTF-8 nor the Latin-1 login was counted as a failure on its way to
    // being accepted.
    EXPECT_EQ(services_.count("incrementBadLogins"), 1);
}

TEST_F(WebServerTest, MultipartUploadsAreStoredByteForByte) {
    fs::create_directories(files_ / "In Box");
    fs::create_directories(files_ / "PrivateKeys");
    // 5 MiB and 17 bytes: too large to arrive in a single read, and with an end that falls on no
    // round buffer size.
    std::string big = binaryBytes(5 * 1024 * 1024 + 17, 2);
    // The second line starts like a delimiter but is none, so the boundary has to be compared in
    // full. The closing line end belongs to the file and must be kept as well.
    std::string small = "line one\r\n--not a boundary\r\n";
    test::writeFile(scratch_.path() / "big.bin", big);
    test::writeFile(scratch_.path() / "small.txt", small);
    test::writeFile(files_ / "In Box/win.bin", "previous");

    // The Windows path has to be cut down to win.bin, which then replaces the existing file. The
    // note field has no file name and stands between the two files, so the parser has to step over
    // it and go on.
    Reply r = curl("-F 'f1=@" + (scratch_.path() / "big.bin").string() + ";filename=C:\\Users\\me\\win.bin' -F 'note=hi' -F 'f2=@" +
                   (scratch_.path() / "small.txt").string() + "' " + base_ + "/In%20Box/");
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.0 200 OK");
    EXPECT_NE(r.body.find("win.bin"), std::string::npos);  // the folder page with the new files
    EXPECT_TRUE(test::readFile(files_ / "In Box/win.bin") == big);
    EXPECT_EQ(test::readFile(files_ / "In Box/small.txt"), small);
    // Two files were stored, and at least two reloads of the folder data are expected.
    EXPECT_GE(localFiles_.count("loadFolderData"), 2);
    // Names with .upload- in them belong to uploads that are not finished; none may be left
    // behind.
    for (const auto& e : fs::directory_iterator(files_ / "In Box"))
        EXPECT_EQ(e.path().filename().string().find(".upload-"), std::string::npos);

    // Into the private folder: stored, owner-only.
    curl("-F 'k=@" + (scratch_.path() / "small.txt").string() + ";filename=id_test' " + base_ + "/PrivateKeys/");
    ASSERT_TRUE(fs::exists(files_ / "PrivateKeys/id_test"));
    struct stat st {};
    ::stat((files_ / "PrivateKeys/id_test").c_str(), &st);
    // The mask keeps the group and other bits: mode 0600 gives 0, while 0644 would give 044.
    EXPECT_EQ(st.st_mode & 077, 0u);

    // Outside the shared folder: nothing written.
    Reply out = curl("--path-as-is -F 'k=@" + (scratch_.path() / "small.txt").string() + ";filename=escaped.txt' '" + base_ + "/../'");
    EXPECT_EQ(out.head.substr(0, 12), "HTTP/1.0 404");
    EXPECT_FALSE(fs::exists(Sandbox::documents() / "escaped.txt"));
    Reply dots = curl("-F 'k=@" + (scratch_.path() / "small.txt").string() + ";filename=../../escaped2.txt' " + base_ + "/");
    EXPECT_FALSE(fs::exists(Sandbox::documents() / "escaped2.txt"));
    EXPECT_TRUE(fs::exists(files_ / "escaped2.txt"));  // only the last component counts
}

TEST_F(WebServerTest, MethodsAndBrokenRequests) {
    test::writeFile(files_ / "a.txt", "abc");
    // A file over 2 GiB announces its 64-bit size (sparse: nothing is written).
    {
        FILE* f = ::fopen((files_ / "huge.iso").c_str(), "w");
        ASSERT_EQ(::ftruncate(fileno(f), 5368709120LL), 0);
        ::fclose(f);
    }
    // The -I option sends HEAD, so the size is announced but no 5 GiB are sent. Cut to 32 bits the
    // number would come out as 1073741824.
    Reply head = curl("-I " + base_ + "/huge.iso");
    EXPECT_EQ(head.head.substr(0, head.head.find("\r\n")), "HTTP/1.0 200 OK");
    EXPECT_TRUE(hasLine(head.head, "Content-Length: 5368709120")) << head.head;

    // raw() reads until the server closes the connection, so each printed line also shows that it
    // does close. show() prints the status line and the body, without the headers between them.
    std::string out = python(
        "def raw(data, wait=True):\n"
        "    s = socket.create_connection(('127.0.0.1', PORT), timeout=30)\n"
        "    s.sendall(data)\n"
        "    got = b''\n"
        "    while True:\n"
        "        b = s.recv(65536)\n"
        "        if not b: break\n"
        "        got += b\n"
        "    return got\n"
        "def show(r): print(repr(r.split(b'\\r\\n')[0] + b' | ' + r.split(b'\\r\\n\\r\\n', 1)[1]))\n"
        "show(raw(b'HEAD /a.txt HTTP/1.0\\r\\n\\r\\n' ))\n"
        "show(raw(b'PUT /a.txt HTTP/1.0\\r\\nContent-Length: 3\\r\\n\\r\\nxyz'))\n"
        "show(raw(b'POST / HTTP/1.0\\r\\nContent-Type: multipart/form-data; boundary=x\\r\\n\\r\\n--x\\r\\n'))\n"
        "show(raw(b'POST / HTTP/1.0\\r\\nContent-Length: banana\\r\\n\\r\\n'))\n"
        "show(raw(b'NONSENSE\\r\\n\\r\\n'))\n"
        "show(raw(b'GET /a.txt HTTP/1.0\\r\\n' + b'X-Pad: ' + b'p' * 70000 + b'\\r\\n\\r\\n'))\n");
    // In order: HEAD has no body, PUT is not supported, a POST lacks its length, a length is no
    // number, a line is no request, and a header of over 70000 bytes is too large.
    EXPECT_EQ(out,
              "b'HTTP/1.0 200 OK | '\n"
              "b'HTTP/1.0 501 Not Implemented | Not Implemented'\n"
              "b'HTTP/1.0 411 Length Required | Length Required'\n"
              "b'HTTP/1.0 400 Bad Request | Bad Request'\n"
              "b'HTTP/1.0 400 Bad Request | Bad Request'\n"
              "b'HTTP/1.0 431 Request Header Fields Too Large | Request Too Large'\n");
    EXPECT_FALSE(fs::exists(files_ / "xyz"));
    // The refused PUT named this file, so its old content must still be there.
    EXPECT_EQ(test::readFile(files_ / "a.txt"), "abc");
}

TEST_F(WebServerTest, IdleAndVanishingClientsAreClosed) {
    // The first client stops in the middle of its header and must be closed without a reply. The
    // second closes after 0.1 s, before this limit is reached, so it is the lost connection that
    // ends its upload.
    WebServer::timing().idleTimeout = 0.3;
    std::string out = python(
        "import time\n"
        "s = socket.create_connection(('127.0.0.1', PORT), timeout=10)\n"
        "s.sendall(b'GET / HTTP/1.0\\r\\n')\n"  // never finishes the header
        "t = time.time(); print(s.recv(10) == b'', time.time() - t < 5)\n"
        // A client that goes away in the middle of an upload leaves no partial file behind.
        "s = socket.create_connection(('127.0.0.1', PORT), timeout=10)\n"
        "s.sendall(b'POST / HTTP/1.0\\r\\nContent-Length: 100000\\r\\nContent-Type: multipart/form-data; boundary=b\\r\\n\\r\\n'\n"
        "          b'--b\\r\\nContent-Disposition: form-data; name=\"f\"; filename=\"cut.bin\"\\r\\n\\r\\n' + b'z' * 5000)\n"
        "time.sleep(0.1); s.close()\n");
    EXPECT_EQ(out, "True True\n");
    // The server learns of the closed socket only while its loop runs, so the end is waited for
    // and not checked at once.
    EXPECT_TRUE(test::waitUntil([] { return WebServer::liveConnections() == 0; }, 10));
    // Only about 5000 of the announced 100000 bytes arrived, so nothing may appear under the
    // file's name.
    EXPECT_FALSE(fs::exists(files_ / "cut.bin"));
    for (const auto& e : fs::directory_iterator(files_)) EXPECT_EQ(e.path().filename().string().find(".upload-"), std::string::npos);
}

TEST_F(WebServerTest, ConnectionsAreServedSideBySide) {
    test::writeFile(files_ / "a.txt", "abc");
    // An upload held open half-way does not keep another client waiting.
    std::string out = python(
        "body_head = b'--b\\r\\nContent-Disposition: form-data; name=\"f\"; filename=\"slow.bin\"\\r\\n\\r\\n'\n"
        "body_tail = b'\\r\\n--b--\\r\\n'\n"
        "data = bytes(range(256)) * 40\n"
        "up = socket.create_connection(('127.0.0.1', PORT), timeout=30)\n"
        "up.sendall(b'POST / HTTP/1.0\\r\\nContent-Type: multipart/form-data; boundary=b\\r\\nContent-Length: %d\\r\\n\\r\\n' % (len(body_head) + len(data) + len(body_tail)))\n"
        "up.sendall(body_head + data[:5000])\n"
        "c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=30)\n"
        "c.request('GET', '/a.txt')\n"
        "print(c.getresponse().read())\n"
        "up.sendall(data[5000:] + body_tail)\n"
        "reply = b''\n"
        "while True:\n"
        "    b = up.recv(65536)\n"
        "    if not b: break\n"
        "    reply += b\n"
        "print(reply.split(b'\\r\\n')[0])\n"
        "print(data == open(FILES + '/slow.bin', 'rb').read())\n");
    // The order of the output is the proof: a.txt is printed while 5240 of the upload's 10240
    // bytes are still unsent. A server that handled one connection at a time would let the GET run
    // into its timeout.
    EXPECT_EQ(out, "b'abc'\nb'HTTP/1.0 200 OK'\nTrue\n");
}

// A raw POST whose body is written in pieces with a pause between them, so that the server
// reads each piece on its own.
const char* kPiecewisePost =
    "import time\n"
    "DATA = b'abcdefghij' * 30\n"
    "def part(name, data):\n"
    "    return (b'--RPbnd1234\\r\\nContent-Disposition: form-data; name=\"f\"; filename=\"' + name + b'\"\\r\\n'\n"
    "            b'Content-Type: application/octet-stream\\r\\n\\r\\n' + data + b'\\r\\n')\n"
    "def post(body, cuts):\n"
    "    s = socket.create_connection(('127.0.0.1', PORT), timeout=30)\n"
    "    s.sendall(b'POST /rp/ HTTP/1.0\\r\\nContent-Type: multipart/form-data; boundary=RPbnd1234\\r\\n'\n"
    "              b'Content-Length: %d\\r\\n\\r\\n' % len(body))\n"
    "    at = 0\n"
    "    for cut in cuts:\n"
    "        time.sleep(0.2)\n"
    "        s.sendall(body[at:cut]); at = cut\n"
    "    time.sleep(0.2)\n"
    "    s.sendall(body[at:])\n"
    "    reply = b''\n"
    "    while True:\n"
    "        b = s.recv(65536)\n"
    "        if not b: break\n"
    "        reply += b\n"
    "    return reply.split(b'\\r\\n')[0].decode()\n"
    "def stored(name):\n"
    "    try:\n"
    "        got = open(FILES + '/rp/' + name, 'rb').read()\n"
    "    except OSError:\n"
    "        return 'missing'\n"
    "    return 'same' if got == DATA else '%d bytes ending %r' % (len(got), got[-10:])\n";

TEST_F(WebServerTest, UploadArrivingInPiecesIsStoredWhole) {
    fs::create_directories(files_ / "rp");
    // The first three posts go to this name, so a new file has to replace an old one there.
    test::writeFile(files_ / "rp/rp.bin", "previous");
    // The opening line --RPbnd1234 with its line end is 13 bytes, so 13 + 40 falls 40 bytes into
    // the part header, and second_header falls 11 bytes into that of the second part. The closing
    // line is 15 bytes, so len(one) - 12 sends three of them early: the delimiter itself is split
    // between two pieces.
    std::string out = python(std::string(kPiecewisePost) +
        "one = part(b'rp.bin', DATA) + b'--RPbnd1234--\\r\\n'\n"
        "two = part(b'first.bin', DATA) + part(b'second.bin', DATA) + b'--RPbnd1234--\\r\\n'\n"
        "second_header = len(part(b'first.bin', DATA)) + 24\n"
        "for what, body, cuts, name in [\n"
        "        ('inside the part header', one, [len(b'--RPbnd1234\\r\\nContent-Di')], 'rp.bin'),\n"
        "        ('40 bytes into the part header', one, [13 + 40], 'rp.bin'),\n"
        "        ('inside the data and the delimiter', one, [150, len(one) - 12], 'rp.bin'),\n"
        "        ('inside the second part header', two, [second_header], 'second.bin')]:\n"
        "    status = post(body, cuts)\n"
        "    print(what, '|', status, '|', stored(name))\n"
        "print(stored('first.bin'))\n");
    // The last line is for first.bin, whose data must be unharmed by the cut in the part after it.
    EXPECT_EQ(out,
              "inside the part header | HTTP/1.0 200 OK | same\n"
              "40 bytes into the part header | HTTP/1.0 200 OK | same\n"
              "inside the data and the delimiter | HTTP/1.0 200 OK | same\n"
              "inside the second part header | HTTP/1.0 200 OK | same\n"
              "same\n");
}

TEST_F(WebServerTest, UploadWithoutItsClosingDelimiterKeepsTheExistingFile) {
    fs::create_directories(files_ / "rp");
    test::writeFile(files_ / "rp/rp.bin", "previous");
    // The script's head is the part's header alone, made by cutting off the data and its line end.
    // The announced length matches what is sent, so the body arrives in full and only the missing
    // delimiter shows that the part is cut short.
    std::string out = python(std::string(kPiecewisePost) +
        "head = part(b'rp.bin', DATA)[:-len(DATA) - 2]\n"
        "for what, body in [('data only', head + DATA), ('half the delimiter', head + DATA + b'\\r\\n--RPb'),\n"
        "                   ('second part cut short', part(b'ok.bin', DATA) + head + DATA)]:\n"
        "    print(what, '|', post(body, [len(body) // 2]))\n");
    EXPECT_EQ(out,
              "data only | HTTP/1.0 400 Bad Request\n"
              "half the delimiter | HTTP/1.0 400 Bad Request\n"
              "second part cut short | HTTP/1.0 400 Bad Request\n");
    // All three posts aimed an unfinished part at this file. It may be replaced only once the part
    // has ended with its delimiter.
    EXPECT_EQ(test::readFile(files_ / "rp/rp.bin"), "previous");
    std::string data;
    // The same 300 bytes as DATA in the script.
    for (int i = 0; i < 30; ++i) data += "abcdefghij";
    EXPECT_EQ(test::readFile(files_ / "rp/ok.bin"), data);  // ended by its delimiter: whole
    for (const auto& e : fs::directory_iterator(files_ / "rp"))
        EXPECT_EQ(e.path().filename().string().find(".upload-"), std::string::npos) << e.path();
}

// An upload that cannot take its name (a folder of that name is there, a link leading out, a name
// that is no file's) is not answered with the folder page: an error status and a page that says
// it failed; the other part is stored, and nothing outside is written.
TEST_F(WebServerTest, AnUploadThatCannotBeStoredIsAnsweredAsFailed) {
    test::writeFile(files_ / "taken" / "inside.txt", "keep");
    test::writeFile(scratch_.path() / "outside.txt", "outside");
    fs::create_symlink(scratch_.path() / "outside.txt", files_ / "out.txt");
    test::writeFile(scratch_.path() / "small.txt", "small");
    for (const char* name : {"taken", "out.txt", ".."}) {
        SCOPED_TRACE(name);
        // Removed in each round, so that finding it afterwards proves that this round stored it.
        fs::remove(files_ / "fine.txt");
        // The failing part comes first, so the second one shows that the rest of the body is still
        // read and stored.
        Reply r = curl("-F 'a=@" + (scratch_.path() / "small.txt").string() + ";filename=" + name + "' -F 'b=@" +
                       (scratch_.path() / "small.txt").string() + ";filename=fine.txt' " + base_ + "/");
        EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.0 500 Internal Server Error");
        EXPECT_NE(r.body.find("Upload Failed"), std::string::npos) << r.body;
        // The page has to say which file failed: the name is followed by a colon.
        EXPECT_NE(r.body.find(std::string(name) + ":"), std::string::npos) << r.body;
        EXPECT_EQ(test::readFile(files_ / "fine.txt"), "small");
    }
    EXPECT_EQ(test::readFile(files_ / "taken" / "inside.txt"), "keep");
    EXPECT_EQ(test::readFile(scratch_.path() / "outside.txt"), "outside");
    // The link itself has to survive as well. Putting the upload in its place would leave the
    // outside file alone but still take the name.
    EXPECT_TRUE(fs::is_symlink(files_ / "out.txt"));
    for (const auto& e : fs::directory_iterator(files_)) EXPECT_EQ(e.path().filename().string().find(".upload-"), std::string::npos);
}

// The copy an open editor saves into and the source of a queued upload keep their bytes: an
// upload of the same name lands beside each.
TEST_F(WebServerTest, AnUploadOfANameInUseHereGoesBesideIt) {
    test::RecordingTransferQueue queue;
    // Two things mark the names as in use: the queue's list of sources here, and the hold on
    // open.txt below, which lasts until it goes out of scope at the end of the test.
    queue.uploadSources = {(files_ / "queued.txt").string()};
    test::writeFile(files_ / "queued.txt", "the upload's source");
    test::writeFile(files_ / "open.txt", "the editor's copy");
    HeldLocalFiles::Hold editor((files_ / "open.txt").string());
    test::writeFile(scratch_.path() / "new.txt", "sent over HTTP");
    const std::string sent = (scratch_.path() / "new.txt").string();
    Reply r = curl("-F 'a=@" + sent + ";filename=open.txt' -F 'b=@" + sent + ";filename=queued.txt' " + base_ + "/");
    // Landing beside the name counts as a success, unlike an upload that finds no name at all.
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.0 200 OK");
    EXPECT_EQ(test::readFile(files_ / "open.txt"), "the editor's copy");
    EXPECT_EQ(test::readFile(files_ / "queued.txt"), "the upload's source");
    // The number goes before the extension, so open.txt gives open-2.txt and keeps its type.
    EXPECT_EQ(test::readFile(files_ / "open-2.txt"), "sent over HTTP");
    EXPECT_EQ(test::readFile(files_ / "queued-2.txt"), "sent over HTTP");
}

TEST_F(WebServerTest, TricklingRequestHeaderIsCutOff) {
    // The idle limit lies above the 3 s the test allows and each byte keeps the connection busy,
    // so a close in that time has to come from the header limit.
    WebServer::timing().idleTimeout = 5;
    WebServer::timing().headerTimeout = 0.5;
    // One byte every 0.1 s keeps the connection busy but never finishes the header.
    std::string out = python(
        "import select, time\n"
        "s = socket.create_connection(('127.0.0.1', PORT), timeout=10)\n"
        "start = time.time(); state = 'still open after 6 s'\n"
        "s.sendall(b'GET / HTTP/1.0\\r\\nX-Slow: ')\n"
        "for i in range(60):\n"
        "    try:\n"
        "        if select.select([s], [], [], 0.1)[0] and s.recv(100) == b'':\n"
        "            state = 'closed'; break\n"
        "        s.send(b'a')\n"
        "    except OSError:\n"
        "        state = 'closed'; break\n"
        "elapsed = time.time() - start\n"
        "print(state, elapsed > 0.4, elapsed < 3)\n");
    // More than 0.4 s shows that the client was not cut off at once. Without the limit the 60
    // rounds of 0.1 s would run to their end and print that the connection is still open.
    EXPECT_EQ(out, "closed True True\n");
}

TEST_F(WebServerTest, SlowUploadIsNotCutWhileItMovesButAStalledOneIs) {
    // The header arrives at once, so its 0.5 s limit must not go on to cut the body. The idle
    // limit of 1 s has to start again with each piece that arrives.
    WebServer::timing().idleTimeout = 1;
    WebServer::timing().headerTimeout = 0.5;
    fs::create_directories(files_ / "rp");
    // The 433-byte body goes out 30 bytes at a time with 0.2 s between, about 3 s in all, which is
    // longer than both limits. The second client sends 200 bytes and stops, and is closed without
    // a reply.
    std::string out = python(std::string(kPiecewisePost) +
        "one = part(b'rp.bin', DATA) + b'--RPbnd1234--\\r\\n'\n"
        "t = time.time()\n"
        "print(post(one, list(range(30, len(one), 30))), time.time() - t > 2, stored('rp.bin'))\n"  // 13 pauses of 0.2 s
        "s = socket.create_connection(('127.0.0.1', PORT), timeout=10)\n"
        "s.sendall(b'POST /rp/ HTTP/1.0\\r\\nContent-Type: multipart/form-data; boundary=RPbnd1234\\r\\n'\n"
        "          b'Content-Length: %d\\r\\n\\r\\n' % len(one) + one[:200])\n"
        "t = time.time()\n"
        "print(s.recv(100), time.time() - t < 5)\n");
    EXPECT_EQ(out, "HTTP/1.0 200 OK True same\nb'' True\n");
    for (const auto& e : fs::directory_iterator(files_ / "rp"))
        EXPECT_EQ(e.path().filename().string().find(".upload-"), std::string::npos) << e.path();
}

TEST_F(WebServerTest, AccessAndErrorLogs) {
    globalUserDefaults->setObject("1", kWebServerLogsKey);
    test::writeFile(files_ / "a.txt", "abc");
    curl(base_ + "/a.txt");
    curl(base_ + "/missing.txt");
    curl(base_ + "/");
    std::string access = test::readFile(files_ / "Logs/access_log");
    std::string errors = test::readFile(files_ / "Logs/error_log");
    const std::string stamp = "\\[\\d\\d/[A-Z][a-z]{2}/\\d{4}:\\d\\d:\\d\\d:\\d\\d -0000\\]";
    // regex_match() has to cover the whole file, so the access log holds exactly these two lines
    // and the missing file is not among them. The last number is the body size: 3 for abc, left
    // open for the folder page.
    EXPECT_TRUE(std::regex_match(access, std::regex("127\\.0\\.0\\.1 - - " + stamp + " \"GET /a\\.txt HTTP/1\\.1\" 200 3\r\n"
                                                    "127\\.0\\.0\\.1 - - " + stamp + " \"GET / HTTP/1\\.1\" 200 \\d+\r\n")))
        << access;
    // The 404 goes to the error log alone, in the same line format.
    EXPECT_TRUE(std::regex_match(errors, std::regex("127\\.0\\.0\\.1 - - " + stamp + " \"GET /missing\\.txt HTTP/1\\.1\" 404 \\d+\r\n")))
        << errors;

    // The listener keeps running, so the changed setting has to take effect at the next request.
    // The log must then stay exactly as it was read before.
    globalUserDefaults->setObject("0", kWebServerLogsKey);
    curl(base_ + "/a.txt");
    EXPECT_EQ(test::readFile(files_ / "Logs/access_log"), access);
}

TEST_F(WebServerTest, WgetMirrorsTheTreeByteForByte) {
    // The names hold what a link must encode: a space, a letter outside ASCII, a # that would
    // start a fragment, and an &. The sizes run from an empty file to 1 MiB.
    const std::vector<std::pair<std::string, std::string>> tree = {
        {"top.bin", binaryBytes(70000, 3)},
        {"With Space/caf\xC3\xA9 #1.txt", "coffee"},
        {"With Space/deeper/a&b.bin", binaryBytes(1 << 20, 4)},
        {"empty.txt", ""},
    };
    for (const auto& [path, bytes] : tree) {
        fs::create_directories((files_ / path).parent_path());
        test::writeFile(files_ / path, bytes);
    }
    fs::path mirror = scratch_.path() / "mirror";
    int status = -1;
    // wget finds the files only by following the links on the folder pages, so this checks the
    // listings as well as the downloads. The pages themselves are dropped with -R, and nocontrol
    // keeps the UTF-8 bytes in the saved names as they are.
    run("cd " + scratch_.path().string() + " && timeout 120 wget -q -r -np -nH -R 'index.html*' --restrict-file-names=nocontrol -P mirror " +
            shellQuote(base_ + "/"),
        &status);
    for (const auto& [path, bytes] : tree) {
        SCOPED_TRACE(path);
        // Stops at a file that did not arrive, so that it is reported as missing and not as
        // different.
        ASSERT_TRUE(fs::exists(mirror / path));
        EXPECT_TRUE(test::readFile(mirror / path) == bytes);
    }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The same folder rows over HTTP: curl neither reads nor uploads through them.
TEST_F(WebServerTest, NothingGoesThroughAFolderLeadingOut) {
    test::writeFile(scratch_.path() / "outside" / "secret", "keep");
    test::writeFile(scratch_.path() / "small.txt", "small");
    fs::create_directory_symlink(scratch_.path(), files_ / "out");
    fs::create_directories(files_ / "d");
    // A relative link one level deeper. From d the four steps up reach Files, Documents, the
    // folder holding Documents and the one above that, so the target is outside though the link
    // names no absolute path.
    fs::create_directory_symlink("../../../..", files_ / "d" / "l");
    for (const std::string row : {"out", "d/l"}) {
        SCOPED_TRACE(row);
        Reply got = curl(base_ + "/" + row + "/outside/secret");
        EXPECT_EQ(got.head.substr(0, 12), "HTTP/1.0 404");
        EXPECT_EQ(got.body.find("keep"), std::string::npos);
        // The listing must not even show the name; the status is left open here.
        Reply listed = curl(base_ + "/" + row + "/outside/");
        EXPECT_EQ(listed.body.find("secret"), std::string::npos);
        // The reply is not looked at. What counts is that no planted.txt turns up outside, which
        // the count below settles for both rows at once.
        curl("-F 'k=@" + (scratch_.path() / "small.txt").string() + ";filename=planted.txt' " + base_ + "/" + row + "/outside/");
    }
    EXPECT_EQ(test::readFile(scratch_.path() / "outside" / "secret"), "keep");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch_.path() / "outside")) ++entries;
    // The one entry is the file written at the start, so an upload through either link would make
    // it two.
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace tw
