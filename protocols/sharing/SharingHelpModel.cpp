/*
 * Supplies the sharing help screen's texts: two are fixed localized strings, the third is read
 * from the web listener.
 */
#include "protocols/sharing/SharingHelpModel.h"

#include "_SharedCode/AppServices.h"
#include "platform/Localize.h"
#include "protocols/TCPServer.h"

namespace tw {

std::string SharingHelpModel::title() const { return L("Sharing \"My Files\""); }

std::string SharingHelpModel::itunesLabelText() const {
    return L("To access files within iTunes:\n\xE2\x9E\x8A Select your device on the left.\n\xE2\x9E\x8B Pick the Apps tab on "
             "the right.\n\xE2\x9E\x8C File Sharing is at the bottom.");
}

std::string SharingHelpModel::urlText() const {
    // Looked up on each call, so the text follows the listener's current state.
    TCPServer* listener = appServices().webServerListener();
    return listener ? listener->getListeningAddress() : std::string();
}

}  // namespace tw
