#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>

#include "platform/PhotoLibrary.h"
#include "platform/graphics/ImageCodec.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The name a form of Trip/<stem> is listed and uploaded under.
std::string listedName(const std::string& stem, const std::string& ext) {
    std::string bare;
    for (char ch : platform::PhotoLibrary::assetIdentifier("Trip", stem))
        if (ch != '-') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return "img_" + bare.substr(0, 4) + "-" + bare.substr(5, 4) + "." + ext;
}

// Photos of an album reach vsftpd byte for byte through the queue, which exports each one just
// before sending it (the form its row names: a PNG beside a JPEG sends the PNG) and deletes the
// export afterwards. "Upload New Files" sends only names the folder lacks, case-sensitively.
TEST(ConsolePhotosPeer, PhotosOfAnAlbumUploadThroughTheQueue) {
    PeerFolder server;
    server.put("marker.txt", "m");
    ScratchDir dir("console-photos");
    const fs::path home = dir / "home", library = dir / "library";
    std::map<std::string, std::string> sources;  // listed name -> bytes
    const struct {
        const char* stem;
        const char* ext;
        uint32_t colour;
    } photos[] = {{"a", "jpg", 0xFF204060u}, {"a", "png", 0xFF806040u}, {"c", "jpg", 0xFF10A010u}};
    for (const auto& p : photos) {
        std::vector<uint32_t> px(64 * 48, p.colour);
        const std::string bytes = std::string(p.ext) == "png" ? *platform::ImageCodec::encodePNG(64, 48, px)
                                                              : *platform::ImageCodec::encodeJPEG(64, 48, px, 0.9);
        writeFile(library / "Trip" / (std::string(p.stem) + "." + p.ext), bytes);
        sources[listedName(p.stem, p.ext)] = bytes;
    }
    // The rows are sorted by name. The folder holds the first one already (so "Upload New Files"
    // skips it) and the second one's name in capitals (which does not count); the first two are
    // ticked afterwards.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : sources) names.push_back(name);
    std::string decoy = names[1];
    for (char& ch : decoy) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    server.put(decoy, "decoy");
    server.put(names[0], "older");
    const fs::path script = dir / "photos-upload.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/photos-upload.script.in"),
                                   {{"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                                    {"PEER_USER", requirePeerSetting("PEER_USER")},
                                    {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                    {"FOLDER", "/" + server.path.filename().string()}}));
    const std::string out = appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --photos '" +
                                      library.string() + "' --script '" + script.string() +
                                      "'", dir.path());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;

    const std::string base = "ftp://127.0.0.1:" + requirePeerSetting("VSFTPD_PORT") + "/" + server.path.filename().string() + "/";
    const std::string login = " -u '" + requirePeerSetting("PEER_USER") + ":" + requirePeerSetting("PEER_PASSWORD") + "'";
    // vsftpd's log: the stores of each name (to its temporary ".upload" name first).
    const std::string log = readFile(fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / "main.log");
    auto stores = [&](const std::string& name) {
        const fs::path n(name);
        const std::string line = "OK UPLOAD: Client \"127.0.0.1\", \"" + (server.path / n.stem()).string() + ".upload" +
                                 n.extension().string() + "\"";
        int count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(stores(names[0]), 1) << log;  // ticked only
    EXPECT_EQ(stores(names[1]), 2) << log;  // new, then ticked
    EXPECT_EQ(stores(names[2]), 1) << log;  // new
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const fs::path fetched = dir / ("fetched-" + name);
        commandOutput("curl -s" + login + " -o '" + fetched.string() + "' '" + base + name + "'");
        EXPECT_EQ(readFile(fetched), sources[name]);
    }
    EXPECT_EQ(readFile(server.path / decoy), "decoy");
    // The exports went with their jobs.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home / "tmp", ec), end; !ec && it != end; it.increment(ec))
        EXPECT_FALSE(it->is_regular_file() && it->path().parent_path().filename().string().rfind("photo-", 0) == 0)
            << it->path();
}

}  // namespace
}  // namespace tw::test
