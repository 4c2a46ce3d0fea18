/*
 * Reads the whole file afresh at each call.
 */
#include "localfiles/FileActivityItemProvider.h"

#include "platform/FileIO.h"

namespace tw {

std::optional<std::string> FileActivityItemProvider::item() const { return platform::readWholeFile(path); }

}  // namespace tw
