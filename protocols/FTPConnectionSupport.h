#pragma once

#include <string>

#include "platform/UserDefaults.h"

namespace tw {

// Shared by the sources of FTPConnection.
platform::UserDefaults& ftpSettings();
// A settings key such as "SSL-no-%@" filled with its values.
std::string ftpFormatKey(const std::string& format, const std::string& a, const std::string& b = {});

}  // namespace tw
