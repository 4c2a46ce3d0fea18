/*
 * Turns a link into a queued download, explains download mode once, and builds the address field
 * and the scroll script. A download is queued only after webDownloadLocalPath has found a place
 * for it. What must last between calls, the folder choice and the mark that the explanation was
 * shown, is kept in the settings.
 */
#include "editors/WebScreenSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "editors/WebAddressing.h"
#include "editors/WebDownloadTarget.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "protocols/SavedFilesLayout.h"

namespace tw {

using namespace platform;

// The result depends on the folder setting and on currentLocalFolder at the time of the call, so
// one address can give different paths at different times.
std::optional<std::string> webDownloadLocalPath(const std::string& url) {
    auto path = webDownloadPath(UserDefaults::standard().integerForKey(kDefaultDownloadFolderKey), Sandbox::documents(),
                                url, currentLocalFolder);
    if (!path) return std::nullopt;
    return path->string();
}

bool queueWebDownload(const std::string& url, int port) {
    auto local = webDownloadLocalPath(url);
    if (!local) {
        logLine("Web download refused: " + withoutUserInfo(url) + " would land outside Saved Files");
        showOnMainThread(UIAlertView::make(L("Download Refused"),
                                           L("The download could not be saved: ") + refusedDownloadTargetText() + ".",
                                           L("OK")));
        return false;
    }
    // the queue names its local files relative to Documents
    std::string relative = "/" + std::filesystem::path(*local).lexically_relative(Sandbox::documents()).string();
    // The relative path keeps a leading slash: a target of Web/a.zip inside Documents is passed as
    // "/Web/a.zip". The address goes to the queue whole, while the log line above has it without a
    // login.
    transferQueueServices()->addBatchItemAction(TransferAction::WebDownload, webDownloadFileName(url), "", 0, url, port,
                                               "", "", "www", relative, false, true);
    return true;
}

void showDownloadModeMessageOnce() {
    auto& store = UserDefaults::standard();
    if (store.stringForKey(kShownDownloadMessageKey) == "1") return;
    showOnMainThread(UIAlertView::make(
        L("Download Mode"),
        L("When the \"Download\" button is highlighted, any link you touch will be downloaded into the \"Saved "
          "Files\" tab.  Touch the Download button again to turn off and browse normally.\n\n(This message will "
          "only show once.)"),
        L("OK")));
    // Written out at once, so the message does not come back if the app ends soon afterwards.
    store.setObject("1", kShownDownloadMessageKey);
    store.synchronize();
}

std::shared_ptr<UITextField> makeAddressField(Rect frame, const std::string& placeholder, const std::string& text,
                                              UITextFieldDelegate* delegate) {
    auto field = std::make_shared<UITextField>(frame);
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setTextColor(UIColor::blackColor());
    field->setPlaceholder(placeholder);
    field->setText(text);
    field->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    field->setReturnKeyType(UIReturnKeyType::Go);
    // Only the starting type: the Web View tab's keyboard button reads it back from the field and
    // switches between this and the default keyboard.
    field->setKeyboardType(UIKeyboardType::URL);
    field->setAutocorrection(false);
    field->setAutocapitalizationType(UITextAutocapitalization::None);
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    field->setContentVerticalAlignment(UIControlContentVerticalAlignment::Center);
    field->setFont(UIFont::systemFontOfSize(14));
    field->setDelegate(delegate);
    return field;
}

std::string scrollScriptForPercent(int percent) {
    char script[96];
    // A percent of 25 gives the factor 0.250000, and 150 is first cut to 100 and gives 1.000000.
    // Dividing by 100.0 keeps the fraction that whole-number division would drop. The clamp also
    // holds the number to eight characters, so the script fits the buffer.
    std::snprintf(script, sizeof script, "scrollTo(0, document.body.offsetHeight*%f)", std::clamp(percent, 0, 100) / 100.0);
    return script;
}

}  // namespace tw
