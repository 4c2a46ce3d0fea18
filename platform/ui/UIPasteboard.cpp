/*
 * Keeps one process-wide item under a mutex, tagged with its type. The setters go through replace,
 * which swaps the whole item and logs the write; the readers compare the type first, so a mismatch
 * yields nothing.
 */
#include "platform/ui/UIPasteboard.h"

namespace tw::platform {

UIPasteboard& UIPasteboard::generalPasteboard() {
    // Built on first use; the language makes that initialisation thread-safe.
    static UIPasteboard board;
    return board;
}

void UIPasteboard::replace(const std::string& type, std::string text, std::string bytes, UIImagePtr image) {
    // Taken here and not in the setters, because std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mutex_);
    type_ = type;
    // Copies the text before the next line moves it away.
    writes_.push_back({type, text});
    text_ = std::move(text);
    bytes_ = std::move(bytes);
    image_ = std::move(image);
    ++changeCount_;
}

std::optional<std::string> UIPasteboard::string() const {
    std::lock_guard lock(mutex_);
    if (type_ != kTextType) return std::nullopt;
    return text_;
}

void UIPasteboard::setString(const std::string& text) { replace(kTextType, text, {}, nullptr); }

UIImagePtr UIPasteboard::image() const {
    std::lock_guard lock(mutex_);
    return type_ == kImageType ? image_ : nullptr;
}

void UIPasteboard::setImage(UIImagePtr image) {
    // A null image leaves the item, the count and the log untouched.
    if (!image) return;
    replace(kImageType, {}, {}, std::move(image));
}

std::optional<std::string> UIPasteboard::url() const {
    std::lock_guard lock(mutex_);
    if (type_ != kURLType) return std::nullopt;
    return text_;
}

void UIPasteboard::setURL(const std::string& url) { replace(kURLType, url, {}, nullptr); }

std::optional<std::string> UIPasteboard::dataForType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    // An empty type marks an empty board, so asking for an empty type also finds nothing.
    if (type_.empty() || type_ != type) return std::nullopt;
    return type_ == kTextType || type_ == kURLType ? text_ : bytes_;
}

void UIPasteboard::setData(const std::string& bytes, const std::string& type) {
    // Text and URLs are stored as text, so string() and url() can read what was set as data.
    if (type == kTextType || type == kURLType) return replace(type, bytes, {}, nullptr);
    replace(type, {}, bytes, nullptr);
}

std::vector<std::string> UIPasteboard::types() const {
    std::lock_guard lock(mutex_);
    if (type_.empty()) return {};
    return {type_};
}

long UIPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::vector<UIPasteboard::Write> UIPasteboard::writes() const {
    // The caller gets a copy made under the lock and can walk it while other threads write.
    std::lock_guard lock(mutex_);
    return writes_;
}

void UIPasteboard::resetForTesting() {
    auto& b = generalPasteboard();
    std::lock_guard lock(b.mutex_);
    b.type_.clear();
    b.text_.clear();
    b.bytes_.clear();
    b.image_.reset();
    b.changeCount_ = 0;
    b.writes_.clear();
}

}  // namespace tw::platform
