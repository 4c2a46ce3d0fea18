#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "protocols/sharing/WebServerTemplates.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Sets a file's modification time to a fixed second, as an editor keeping the time could.
void setModified(const fs::path& file, time_t second) {
    timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(WebServerTemplates, AnEditedTemplateIsReadAgain) {
    test::ScratchDir dir("templates");
    const fs::path header = dir / "header.html";
    WebServerTemplates templates;
    EXPECT_EQ(templates.text(header), "");
    EXPECT_FALSE(templates.exists(header));

    test::writeFile(header, "<p>one</p>");
    EXPECT_TRUE(templates.exists(header));
    EXPECT_EQ(templates.text(header), "<p>one</p>");

    // Same size, same modification second: the change time still tells.
    setModified(header, 1700000000);
    EXPECT_EQ(templates.text(header), "<p>one</p>");
    test::writeFile(header, "<p>two</p>");
    setModified(header, 1700000000);
    EXPECT_EQ(templates.text(header), "<p>two</p>");

    // Replaced by another file under the same name.
    test::writeFile(dir / "new.html", "<p>three, longer</p>");
    fs::rename(dir / "new.html", header);
    EXPECT_EQ(templates.text(header), "<p>three, longer</p>");

    fs::remove(header);
    EXPECT_EQ(templates.text(header), "");
    EXPECT_FALSE(templates.exists(header));

    // A folder by that name exists but has no text.
    fs::create_directory(header);
    EXPECT_TRUE(templates.exists(header));
    EXPECT_EQ(templates.text(header), "");
}

}  // namespace
}  // namespace tw
