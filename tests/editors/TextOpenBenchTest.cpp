#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "_SharedCode/SettingsKeys.h"
#include "editors/EditFileView.h"
#include "editors/EncodingDetector.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

// Figures for bench/text-open.sh; skipped in the test run. "open" times an editor on the file
// from its creation (read, detect, decode) to the display step's text in the view; "decode"
// times reading the file and detecting and decoding its text. TW_TEXT_BENCH_DEFAULT is
// "DefaultEncoding" (0, detect, when unset). Writes the text it got to TW_TEXT_BENCH_OUT so that
// the script can compare it with iconv's.
class TextOpenBench : public SandboxTest {};

TEST_F(TextOpenBench, OpenOrDecodeAFile) {
    const char* file = std::getenv("TW_TEXT_BENCH_FILE");
    if (!file) GTEST_SKIP() << "run by bench/text-open.sh";
    const std::string mode = std::getenv("TW_TEXT_BENCH_MODE") ? std::getenv("TW_TEXT_BENCH_MODE") : "open";
    const char* given = std::getenv("TW_TEXT_BENCH_DEFAULT");
    const uint32_t defaultEncoding = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : 0;
    platform::UserDefaults::standard().setObject(std::to_string(defaultEncoding), kDefaultEncodingKey);
    using Clock = std::chrono::steady_clock;
    std::string text;
    uint32_t code = 0;
    double seconds = 0;
    if (mode == "open") {
        auto nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
        const auto start = Clock::now();
        auto editor = std::make_shared<EditFileView>(file);
        nav->pushViewController(editor, false);
        editor->view();
        // The display step may finish on a worker: done when the view holds the file's text.
        const bool shown = platform::RunLoop::main().runUntil(
            [&] {
                const std::string& inView = editor->theText()->text();
                return inView.size() == editor->textData().size() && inView == editor->textData();
            },
            60);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_TRUE(shown);
        text = editor->theText()->text();
        code = editor->encodingState().useEncoding;
    } else {
        const auto start = Clock::now();
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        LoadedText loaded = EncodingDetector::load(bytes, defaultEncoding);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        text = std::move(loaded.text);
        code = loaded.state.useEncoding;
    }
    if (const char* out = std::getenv("TW_TEXT_BENCH_OUT")) writeFile(out, text);
    std::printf("BENCH seconds=%.4f code=%u chars_bytes=%zu\n", seconds, code, text.size());
}

}  // namespace
}  // namespace tw::test
