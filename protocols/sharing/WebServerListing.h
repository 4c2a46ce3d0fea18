#pragma once

#include <filesystem>
#include <vector>

#include "protocols/sharing/WebServerPage.h"

namespace tw {

// The rows of a folder page: the folder's entries as directory records, folders first, by name.
std::vector<webpage::Row> webServerListingRows(const std::filesystem::path& folder);

}  // namespace tw
