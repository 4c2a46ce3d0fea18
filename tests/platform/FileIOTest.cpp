#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/graphics/PictureFaults.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// A file is read whole or not at all: an empty file is its empty bytes, never a failure, and a
// buffer that cannot be had for the file's size gives nothing, never the part that fitted.
TEST(FileIO, AFileIsReadWholeOrNotAtAll) {
    test::ScratchDir dir("fileio");
    const std::string bytes = std::string("head\0\r\n", 7) + std::string(300000, 'x') + "tail";
    test::writeFile(dir / "whole.bin", bytes);
    test::writeFile(dir / "empty", "");
    fs::create_directories(dir / "folder");
    const struct {
        const char* what;
        fs::path path;
        bool memoryRunsOut;
        std::optional<std::string> read;
        ReadFailure failure;
    } cases[] = {
        {"every byte", dir / "whole.bin", false, bytes, ReadFailure::kNone},
        {"an empty file", dir / "empty", false, "", ReadFailure::kNone},
        {"a missing file", dir / "missing", false, std::nullopt, ReadFailure::kUnreadable},
        {"a folder", dir / "folder", false, std::nullopt, ReadFailure::kUnreadable},
        {"memory running out for its bytes", dir / "whole.bin", true, std::nullopt, ReadFailure::kOutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto underTest = [&](auto read) {
            if (c.memoryRunsOut) failNextPictureAllocationForTesting(PictureStep::WholeFile);
            auto answer = read();
            failNextPictureAllocationForTesting(PictureStep::WholeFile, 0);
            return answer;
        };
        const WholeFile got = underTest([&] { return readWholeFileWithReason(c.path); });
        EXPECT_EQ(got.failure, c.failure);
        EXPECT_TRUE(got.bytes == c.read) << (got.bytes ? std::to_string(got.bytes->size()) + " bytes" : "nothing");
        EXPECT_TRUE(underTest([&] { return readWholeFile(c.path); }) == c.read);
        EXPECT_TRUE(underTest([&] { return fileBytes(c.path); }) == c.read.value_or(""));
    }
}

}  // namespace
}  // namespace tw::platform
