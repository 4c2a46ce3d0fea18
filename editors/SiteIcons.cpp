/*
 * Keeps two sets of icon data by host, and finds and converts icons. One mutex guards both maps,
 * and the getters return copies, so no reference outlives the lock. Fetching touches neither map
 * and takes no lock, so lookups need not wait for the network; storing the result is left to the
 * caller.
 */
#include "editors/SiteIcons.h"

#include "_SharedCode/SettingsKeys.h"
#include "editors/WebAddressing.h"
#include "platform/UserDefaults.h"
#include "platform/web/WebAddress.h"
#include "platform/web/WebFetch.h"

namespace tw {

using namespace platform;

SiteIcons& SiteIcons::shared() {
    static SiteIcons* icons = new SiteIcons();  // outlives the fetching threads
    return *icons;
}

std::string SiteIcons::tabIcon(const std::string& host) const {
    std::lock_guard lock(mutex_);
    auto it = tab_.find(host);
    // Empty means no icon, whether the host is absent or was stored with empty data.
    return it == tab_.end() ? std::string{} : it->second;
}

void SiteIcons::setTabIcon(const std::string& host, std::string png) {
    std::lock_guard lock(mutex_);
    tab_[host] = std::move(png);
}

std::string SiteIcons::colorIcon(const std::string& host) const {
    std::lock_guard lock(mutex_);
    auto it = color_.find(host);
    return it == color_.end() ? std::string{} : it->second;
}

void SiteIcons::setColorIcon(const std::string& host, std::string png) {
    std::lock_guard lock(mutex_);
    color_[host] = std::move(png);
}

void SiteIcons::clear() {
    std::lock_guard lock(mutex_);
    tab_.clear();
    color_.clear();
}

std::shared_ptr<UIImage> SiteIcons::tabTemplate(const UIImage& image) {
    auto scaled = image.scaledToPixels(24, 24);
    if (!scaled) return nullptr;
    std::vector<uint32_t> pixels = scaled->pixels();
    for (uint32_t& p : pixels) {
        uint32_t a = p >> 24;
        if (a == 0) continue;
        uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        // Brightness becomes opacity, scaled by the alpha already there: a grey of 128 gives 128
        // when opaque and 64 at alpha 128. White keeps its alpha and black turns fully
        // transparent.
        uint32_t alpha = ((r + g + b) / 3) * a / 255;
        p = (alpha << 24) | (p & 0x00ffffff);
    }
    return UIImage::make(24, 24, std::move(pixels));
}

std::string SiteIcons::fetchIcon(const std::string& pageURL, const std::string& touchIcon,
                                 const std::atomic<bool>& cancelled) {
    WebFetchLimits limits;
    limits.maxBytes = kMaxIconBytes;
    limits.totalTimeout = 20;
    // Gives the body only for an http or https address that answers below status 400 with data
    // that decodes as an image; an empty string sends the search on to the next source.
    auto imageAt = [&](const std::string& url) -> std::string {
        std::string scheme = asciiLower(WebAddress::parse(url).scheme);
        if (scheme != "http" && scheme != "https") return {};
        WebFetchResult r = fetchWebAddress(url, cancelled, limits);
        if (!r.ok || r.status >= 400 || r.body.empty() || !UIImage::imageWithData(r.body)) return {};
        return r.body;
    };
    // Tried in order, stopping at the first image: the page's own touch icon, the usual file at
    // the site's root, then the configured service.
    if (std::string data = imageAt(touchIcon); !data.empty()) return data;
    // User info is removed first, so it does not end up in the addresses built below.
    WebAddress page = WebAddress::parse(withoutUserInfo(pageURL));
    if (!page.host.empty()) {
        if (std::string data = imageAt(page.scheme + "://" + page.authority + "/apple-touch-icon.png"); !data.empty())
            return data;
    }
    std::string service = UserDefaults::standard().stringForKey(kSiteIconServiceKey);
    // Skipped when no service is set. The service is given the host alone, not the page's path.
    if (!service.empty() && !page.host.empty())
        return imageAt("https://" + service + "/http://" + page.host + "?defaulticon=none");
    return {};
}

}  // namespace tw
