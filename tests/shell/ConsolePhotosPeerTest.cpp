#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/PhotoLibrary.h"
#include "platform/graphics/ImageCodec.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string filledScript(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values)
        for (auto at = text.find("@" + key + "@"); at != std::string::npos; at = text.find("@" + key + "@"))
            text.replace(at, key.size() + 2, value);
    return text;
}

// The name a form of Trip/<stem> is listed and uploaded under.
std::string listedName(const std::string& stem, const std::string& ext) {
    std::string bare;
    for (char ch : platform::PhotoLibrary::assetIdentifier("Trip", stem))
        if (ch != '-') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return "img_" + bare.substr(0, 4) + "-" + bare.substr(5, 4) + "." + ext;
}

// Two photos of an album reach vsftpd byte for byte through the queue, which exports each one
// just before sending it and deletes the export afterwards.
TEST(ConsolePhotosPeer, TwoPhotosOfAnAlbumUploadThroughTheQueue) {
    PeerFolder server;
    server.put("marker.txt", "m");
    ScratchDir dir("console-photos");
    const fs::path home = dir / "home", library = dir / "library";
    std::map<std::string, std::string> sources;  // listed name -> bytes
    const struct {
        const char* stem;
        const char* ext;
        uint32_t colour;
    } photos[] = {{"a", "jpg", 0xFF204060u}, {"b", "png", 0xFF806040u}, {"c", "jpg", 0xFF10A010u}};
    for (const auto& p : photos) {
        std::vector<uint32_t> px(64 * 48, p.colour);
        const std::string bytes = std::string(p.ext) == "png" ? *platform::ImageCodec::encodePNG(64, 48, px)
                                                              : *platform::ImageCodec::encodeJPEG(64, 48, px, 0.9);
        writeFile(library / "Trip" / (std::string(p.stem) + "." + p.ext), bytes);
        sources[listedName(p.stem, p.ext)] = bytes;
    }
    const fs::path script = dir / "photos-upload.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/photos-upload.script.in"),
                                   {{"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                                    {"PEER_USER", requirePeerSetting("PEER_USER")},
                                    {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                    {"FOLDER", "/" + server.path.filename().string()}}));
    const std::string out = commandOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --photos '" +
                                          library.string() + "' --script '" + script.string() +
                                          "' 2>/dev/null; echo \"rc=$?\"");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;

    // The rows are sorted by name: the first two are the ones ticked.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : sources) names.push_back(name);
    const std::string base = "ftp://127.0.0.1:" + requirePeerSetting("VSFTPD_PORT") + "/" + server.path.filename().string() + "/";
    const std::string login = " -u '" + requirePeerSetting("PEER_USER") + ":" + requirePeerSetting("PEER_PASSWORD") + "'";
    EXPECT_EQ(commandOutput("curl -s -l" + login + " '" + base + "' | sort"), "marker.txt\n" + names[0] + "\n" + names[1] + "\n");
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const fs::path fetched = dir / ("fetched-" + names[i]);
        commandOutput("curl -s" + login + " -o '" + fetched.string() + "' '" + base + names[i] + "'");
        EXPECT_EQ(readFile(fetched), sources[names[i]]);
    }
    // The exports went with their jobs.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home / "tmp", ec), end; !ec && it != end; it.increment(ec))
        EXPECT_FALSE(it->is_regular_file() && it->path().parent_path().filename().string().rfind("photo-", 0) == 0)
            << it->path();
}

}  // namespace
}  // namespace tw::test
