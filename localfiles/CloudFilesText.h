#pragma once

#include <cstdint>
#include <string>

#include "localfiles/FileListRules.h"
#include "protocols/DirItemInfo.h"

namespace tw {

// The rules of the Cloud Files screen that differ from Saved Files.

// The right button for a marked Cloud file: archives, programs and disc images get none.
EditButtonKind cloudButtonKind(const DirItemInfo& item, int64_t editLimit);

// Does View play the file? Unlike Saved Files, ".m4a" goes to the document viewer.
bool cloudPlaysInMediaPlayer(const std::string& name);

// Mail bodies; names and addresses are HTML-escaped. Empty without links for the file mail.
std::string cloudFileMailBody(const std::string& name, const std::string& webPage, const std::string& product,
                              bool includeLinks);
// link: the published address (already percent-encoded); expiry: the formatted date.
std::string cloudLinkMailBody(const std::string& link, const std::string& name, const std::string& webPage,
                              const std::string& product, const std::string& expiry, bool includeLinks);

// A created file's name: ".zip" in any case makes an empty archive.
bool cloudNameIsZip(const std::string& name);

}  // namespace tw
