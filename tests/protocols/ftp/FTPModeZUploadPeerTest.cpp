#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Sandbox.h"
#include "protocols/ftp/FTPConnection.h"
#include "support/FTPPeerFixture.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// proftpd inflates each read of a MODE Z upload (16 KiB) in one go into a 128 KiB buffer and
// pauses 0.4 s after it: text that compresses well used to be cut ("invalid block type"), and
// the bar showed a few percent while the server held most of the file. The bar may run ahead of
// the server's file by what waits in its receive buffer, never behind it.
class FTPModeZUploadPeer : public test::FTPPeerFixture, public ::testing::WithParamInterface<bool> {};

std::string repeatedText(std::size_t n) {
    std::string out;
    for (int line = 0; out.size() < n; ++line)
        out += "2026-12-15 the same log line again and again, only its number changes: " + std::to_string(line % 10) +
               "\n";
    out.resize(n);
    return out;
}

TEST_P(FTPModeZUploadPeer, TextAndRandomBytesArriveWholeAndTheBarFollowsTheServer) {
    const bool tls = GetParam();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"text.log", repeatedText(1500000)}, {"random.bin", test::randomBytes(200000, 11)}};
    test::PeerFolder folder;
    auto& c = make("PROFTPD_PORT", tls);
    // Each mark the bar shows, beside what the server's copy held when it was shown.
    struct Mark {
        float shown;
        int64_t held;
    };
    std::vector<Mark> marks;
    std::vector<fs::path> watched;  // the name stored, or the temporary one
    c.updateProgressMark = [&](float x) {
        int64_t held = 0;
        for (const auto& path : watched) {
            std::error_code ec;
            const auto size = fs::file_size(path, ec);
            if (!ec) held = std::max(held, static_cast<int64_t>(size));
        }
        marks.push_back({x, held});
    };
    std::size_t done = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path local = platform::Sandbox::documents() / k.name;
        fs::create_directories(local.parent_path());
        test::writeFile(local, k.bytes);
        const std::string name = k.name;
        const auto dot = name.find('.');
        watched = {folder.path / name, folder.path / (name.substr(0, dot) + ".upload" + name.substr(dot))};
        marks.clear();
        c.uploadFile(k.name, local.string(), folder.path.string(), true, 0);
        ASSERT_TRUE(waitUploads(++done)) << c.transferLog();
        EXPECT_TRUE(test::readFile(folder.path / k.name) == k.bytes);
        ASSERT_TRUE(waitIdle());
        const auto total = static_cast<double>(k.bytes.size());
        int shownWhileMoving = 0;
        for (const Mark& m : marks) {
            if (m.shown < 0.2f || m.shown > 0.99f) continue;  // the command steps and the end
            ++shownWhileMoving;
            EXPECT_GE(m.shown, m.held / total - 0.05) << m.held << " of " << total;
        }
        EXPECT_GT(shownWhileMoving, 0);
    }
    EXPECT_NE(c.transferLog().find(">>> MODE Z\r\n"), std::string::npos);
    EXPECT_FALSE(failed());
}

INSTANTIATE_TEST_SUITE_P(Channels, FTPModeZUploadPeer, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "ExplicitTLS" : "Plain"); });

}  // namespace
}  // namespace tw
