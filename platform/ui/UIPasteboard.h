#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"

namespace tw::platform {

// The general pasteboard: one item held as representations by type ("public.utf8-plain-text",
// "public.png", "public.url", or any other type with its bytes). Nothing leaves the process:
// every write is recorded for tests and the console. Any thread.
class UIPasteboard {
public:
    static constexpr const char* kTextType = "public.utf8-plain-text";
    static constexpr const char* kImageType = "public.png";
    static constexpr const char* kURLType = "public.url";

    static UIPasteboard& generalPasteboard();

    // Each setter replaces the whole item with one representation.
    std::optional<std::string> string() const;
    void setString(const std::string& text);
    UIImagePtr image() const;
    void setImage(UIImagePtr image);
    std::optional<std::string> url() const;
    void setURL(const std::string& url);
    std::optional<std::string> dataForType(const std::string& type) const;
    void setData(const std::string& bytes, const std::string& type);

    std::vector<std::string> types() const;
    // Grows by one with every write.
    long changeCount() const;

    struct Write {
        std::string type;
        std::string text;  // the text or URL written; "" for an image or data
    };
    std::vector<Write> writes() const;

    static void resetForTesting();

private:
    void replace(const std::string& type, std::string text, std::string bytes, UIImagePtr image);

    mutable std::mutex mutex_;  // guards everything below
    std::string type_;
    std::string text_;
    std::string bytes_;
    UIImagePtr image_;
    long changeCount_ = 0;
    std::vector<Write> writes_;
};

}  // namespace tw::platform
