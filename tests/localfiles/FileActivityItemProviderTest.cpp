#include "localfiles/FileActivityItemProvider.h"

#include <gtest/gtest.h>

#include "platform/Sandbox.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

class FileActivityItemProviderTest : public test::SandboxTest {};

// The bytes are read when the sheet asks, so a file changed after the provider was made is
// shared as it is then; a file gone by then gives nothing rather than an empty item.
TEST_F(FileActivityItemProviderTest, TheItemIsTheFilesBytesWhenAsked) {
    const auto path = platform::Sandbox::savedFiles() / "notes.bin";
    test::writeFile(path, std::string("first\0second", 12));
    FileActivityItemProvider provider(path.string());
    test::writeFile(path, std::string("changed\0\xff", 9));
    EXPECT_EQ(provider.item(), std::string("changed\0\xff", 9));
    std::filesystem::remove(path);
    EXPECT_EQ(provider.item(), std::nullopt);
}

}  // namespace
}  // namespace tw
