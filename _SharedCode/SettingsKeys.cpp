/*
 * Fills a key template from left to right, so "%i-EditingPort" with "2" gives "2-EditingPort";
 * values left over are ignored, and inserted text is not scanned for placeholders again.
 */
#include "_SharedCode/SettingsKeys.h"

namespace tw {

std::string composedSettingsKey(std::string_view format, std::initializer_list<std::string_view> values) {
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const bool placeholder = format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '@' || format[i + 1] == 'i');
        if (placeholder && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace tw
