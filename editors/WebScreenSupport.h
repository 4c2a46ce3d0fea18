#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UITextField.h"

namespace tw {

// What the Web View tab and the browser tab do alike.

// The local path a download of the address takes under "DefaultDownloadFolder"; none when it
// would leave Documents.
std::optional<std::string> webDownloadLocalPath(const std::string& url);
// Queues a web download job (action 20, protocol "www", started at once) into Saved Files.
// False, told in an alert and the log, when its place would lead outside Documents.
bool queueWebDownload(const std::string& url, int port);
// The first time download mode goes on, the explanation; never again.
void showDownloadModeMessageOnce();
// The address-or-search field of a web screen: no corrections, URL keyboard, Go, a clear
// button while edited, 14-point text.
std::shared_ptr<platform::UITextField> makeAddressField(platform::Rect frame, const std::string& placeholder,
                                                        const std::string& text, platform::UITextFieldDelegate* delegate);
// The script that scrolls a page to a percentage of its height, clamped to 0...100.
std::string scrollScriptForPercent(int percent);

}  // namespace tw
