#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/graphics/UIImage.h"

namespace tw {

// The browser's site icons per host, for the life of the process: the tab's template image
// and the colour icon the bookmark list stores. Safe from any thread.
class SiteIcons {
public:
    static constexpr std::int64_t kMaxIconBytes = 256 * 1024;

    static SiteIcons& shared();
    std::string tabIcon(const std::string& host) const;  // PNG; "" when none
    void setTabIcon(const std::string& host, std::string png);
    std::string colorIcon(const std::string& host) const;
    void setColorIcon(const std::string& host, std::string png);
    void clear();

    // The 24 x 24 tab image: the picture scaled, each visible pixel's alpha made
    // floor(floor((R + G + B) / 3) * alpha / 255) from its stored bytes, the colours kept.
    static std::shared_ptr<platform::UIImage> tabTemplate(const platform::UIImage& image);

    // The icon of a page, fetched off the main loop (blocking): the page's touch icon when it
    // is http(s), then /apple-touch-icon.png on the page's own host and port, then the icon
    // service when one is set (over https). Each at most 256 KiB; "" when none gave an image.
    static std::string fetchIcon(const std::string& pageURL, const std::string& touchIcon,
                                 const std::atomic<bool>& cancelled);

private:
    SiteIcons() = default;
    mutable std::mutex mutex_;  // guards both maps
    std::map<std::string, std::string> tab_, color_;
};

}  // namespace tw
