#pragma once

#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace tw {

// The protocol badge of a recent connection or a bookmark row: a rounded tile, 40 points high,
// grey "FTP", dark blue "FTPS", dark green "SFTP" for "ftp", "ftps" and "sftp"; any
// other protocol gives a black tile without text.
platform::UIImagePtr protocolBadge(const std::string& protocol);

// The connect screen's Connect button before system 7: a glossy rounded rectangle in the colour
// with a one-point black outline.
platform::UIImagePtr imageForConnectButton(platform::Size size, const platform::UIColor& colour);

}  // namespace tw
