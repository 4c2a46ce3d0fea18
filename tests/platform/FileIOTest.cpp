#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/DocumentsDoor.h"
#include "platform/FileMoves.h"
#include "platform/graphics/PictureFaults.h"
#include "support/NamedPipe.h"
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
    enum class Fault { none, memoryRunsOut, cutShort };
    const struct {
        const char* what;
        fs::path path;
        Fault fault;
        std::optional<std::string> read;
        ReadFailure failure;
    } cases[] = {
        {"every byte", dir / "whole.bin", Fault::none, bytes, ReadFailure::kNone},
        {"an empty file", dir / "empty", Fault::none, "", ReadFailure::kNone},
        // Nothing at the name is told apart from a file that is there and cannot be read.
        {"a missing file", dir / "missing", Fault::none, std::nullopt, ReadFailure::kMissing},
        {"a folder", dir / "folder", Fault::none, std::nullopt, ReadFailure::kUnreadable},
        {"memory running out for its bytes", dir / "whole.bin", Fault::memoryRunsOut, std::nullopt,
         ReadFailure::kOutOfMemory},
        // Another program truncates it after its size was taken: the part left is no whole file.
        {"a file cut shorter while it is read", dir / "shrinking.bin", Fault::cutShort, std::nullopt,
         ReadFailure::kUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto underTest = [&](auto read) {
            if (c.fault == Fault::memoryRunsOut) failNextPictureAllocationForTesting(PictureStep::WholeFile);
            if (c.fault == Fault::cutShort) {
                test::writeFile(c.path, bytes);
                actAfterNextPictureAllocationForTesting(PictureStep::WholeFile,
                                                        [&] { fs::resize_file(c.path, bytes.size() / 2); });
            }
            auto answer = read();
            failNextPictureAllocationForTesting(PictureStep::WholeFile, 0);
            actAfterNextPictureAllocationForTesting(PictureStep::WholeFile, nullptr);
            return answer;
        };
        const WholeFile got = underTest([&] { return readWholeFileWithReason(c.path); });
        EXPECT_EQ(got.failure, c.failure);
        EXPECT_TRUE(got.bytes == c.read) << (got.bytes ? std::to_string(got.bytes->size()) + " bytes" : "nothing");
        EXPECT_TRUE(underTest([&] { return readWholeFile(c.path); }) == c.read);
        EXPECT_TRUE(underTest([&] { return fileBytes(c.path); }) == c.read.value_or(""));
    }
}

// A named pipe someone put among the files has no writer: every reader of a file refuses it at
// once, as it refuses a missing file, rather than wait in open(2) for a writer that never comes.
TEST(FileIO, ANamedPipeIsRefusedAtOnceAsAMissingFileIs) {
    test::ScratchDir dir("fileio-pipe");
    const test::NamedPipe pipe(dir / "p.png");
    const struct {
        const char* what;
        std::function<bool()> refused;
    } readers[] = {
        {"the whole-file read",
         [&] { return readWholeFileWithReason(pipe.path()).failure == ReadFailure::kUnreadable; }},
        {"the bytes of an attachment", [&] { return fileBytes(pipe.path()).empty(); }},
        {"a plain file opened to read",
         [&] {
             std::error_code ec;
             return !openPlainFileForReading(pipe.path(), ec) && ec == std::errc::invalid_argument;
         }},
        {"a copy", [&] { return copyFileExclusive(pipe.path(), dir / "copy.png") && !fs::exists(dir / "copy.png"); }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.what);
        bool refused = false;
        EXPECT_TRUE(test::endsWithoutWaitingOn(pipe, [&] { refused = r.refused(); }));
        EXPECT_TRUE(refused);
    }
}

}  // namespace
}  // namespace tw::platform
