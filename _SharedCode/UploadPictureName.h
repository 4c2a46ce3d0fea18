#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

// The name a picture upload is checked under: the name itself when its extension already
// belongs to the format (case ignored), else the name with ".png" or ".jpg" added.
std::string uploadPictureNameToCheck(const std::string& name, bool png);

// The size a picture upload is redrawn at: both typed sides positive and both unlike the
// picture's own (wIn x hIn); none when the picture goes as it is.
std::optional<std::pair<int, int>> uploadPictureNewSize(const std::string& width, const std::string& height, int wIn,
                                                       int hIn);

// True when the listing holds exactly that name (case counts). No listing: no clash.
bool nameIsInListing(const std::optional<std::vector<std::string>>& listing, const std::string& name);

// The format choice stored for the prompts, and storing a new one.
int storedUploadImageFileType();
void storeUploadImageFileType(bool png);

}  // namespace tw
