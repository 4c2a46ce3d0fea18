#pragma once

#include <string>
#include <string_view>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace tw {

// Image loading; each falls back to the plain name and gives null when no file exists.
platform::UIImagePtr imageWithContentsOfFile2x(const std::string& path);  // "name@2x.ext" first on retina
platform::UIImagePtr imageNamediPad2x(const std::string& name);           // "name@2x.ext" first on a tablet
platform::UIImagePtr imageNamedForiPad(const std::string& name);          // "@hd", then "@2x" on a tablet
platform::UIImagePtr imageNamedMakeRetina(const std::string& name);
platform::UIImagePtr imageNamed(const std::string& name, const std::string& accessibility);
platform::UIImagePtr myImageWithData(std::string_view data, double scale);
platform::UIImagePtr templateIf7(const platform::UIImagePtr& image);

// Image making: fresh bitmaps of the size (points) at the screen's scale, transparent where
// nothing is drawn.
platform::UIImagePtr imageRoundRect(platform::Size size, double radius, const platform::UIColor& fill,
                                    const platform::UIColor& outline, double lineWidth = 4);
// Position 5 rounds only the top corners, 6 only the bottom ones, anything else none.
platform::UIImagePtr imageRoundRect(platform::Size size, int position, double radius, const platform::UIColor& fill,
                                    const platform::UIColor& outline, double lineWidth);
platform::UIImagePtr imageDoubleRoundRect(platform::Size size, double radius, const platform::UIColor& fill,
                                          const platform::UIColor& outline, double lineWidth);
platform::UIImagePtr imageEllipseOutline(platform::Size size, const platform::UIColor& outline, double lineWidth);
platform::UIImagePtr imageForButton(platform::Size size, const platform::UIColor& color);
platform::UIImagePtr imageTemplateForButton(platform::Size size);
platform::UIImagePtr imageTemplateForButtonSelected(platform::Size size);
platform::UIImagePtr imageTemplateForButton(platform::Size size, int position);
platform::UIImagePtr imageTemplateForButtonSelected(platform::Size size, int position);

// The image with a badge holding the text in its top-right corner, the letters cut out.
platform::UIImagePtr imageWithBadge(const platform::UIImage& image, const std::string& text);
platform::UIImagePtr centeredInWidth(const platform::UIImage& image, double width);
platform::UIImagePtr centeredInWidth(const platform::UIImage& image, double width, platform::Point offset);

}  // namespace tw
