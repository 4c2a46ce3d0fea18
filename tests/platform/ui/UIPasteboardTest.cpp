/*
 * Writes text, a picture, an address and raw data to the general pasteboard in turn, and checks
 * that each replaces the last while the change count and the record of writes keep growing.
 */
#include "platform/ui/UIPasteboard.h"

#include <gtest/gtest.h>

namespace tw::platform {
namespace {

class UIPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override { UIPasteboard::resetForTesting(); }
    void TearDown() override { UIPasteboard::resetForTesting(); }
    // Bound when the fixture is built, before SetUp runs, so the test relies on a reset that
    // empties this same object.
    UIPasteboard& board = UIPasteboard::generalPasteboard();
};

TEST_F(UIPasteboardTest, EachWriteReplacesTheItemAndIsRecorded) {
    EXPECT_FALSE(board.string());
    EXPECT_TRUE(board.types().empty());
    board.setString("hello");
    EXPECT_EQ(board.string(), "hello");
    auto image = UIImage::make(4, 3, std::vector<uint32_t>(12, 0xff336699u));
    board.setImage(image);
    EXPECT_FALSE(board.string()) << "the picture replaced the text";
    EXPECT_EQ(board.image(), image);
    board.setURL("http://example.com/");
    EXPECT_EQ(board.url(), "http://example.com/");
    EXPECT_EQ(board.image(), nullptr);
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    board.setData(std::string("\x00\x01", 2), "com.example.raw");
    EXPECT_EQ(board.dataForType("com.example.raw"), std::string("\x00\x01", 2));
    EXPECT_EQ(board.types(), (std::vector<std::string>{"com.example.raw"}));
    EXPECT_EQ(board.changeCount(), 4);
    const auto writes = board.writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].type, UIPasteboard::kTextType);
    EXPECT_EQ(writes[0].text, "hello");
    EXPECT_EQ(writes[1].type, UIPasteboard::kImageType);
    EXPECT_EQ(writes[2].text, "http://example.com/");
}

}  // namespace
}  // namespace tw::platform
