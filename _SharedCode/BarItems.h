#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"

namespace tw {

using ButtonAction = platform::UIControl::Action;
using ItemAction = platform::UIBarButtonItem::Action;

// Ready-made bar items; each call returns a new item.
platform::UIBarButtonItemPtr barButtonItemFixedWidth(int width);
platform::UIBarButtonItemPtr barButtonItemFlexibleWidth();
inline platform::UIBarButtonItemPtr barFixedWidth(int width) { return barButtonItemFixedWidth(width); }
inline platform::UIBarButtonItemPtr barFlexWidth() { return barButtonItemFlexibleWidth(); }
platform::UIBarButtonItemPtr barButtonCustomView(platform::UIViewPtr view);
// A bordered text item.
platform::UIBarButtonItemPtr barButtonItemText(const std::string& text, ItemAction action);
// A label that cannot be tapped: white bold system text of the size with a dark shadow.
platform::UIBarButtonItemPtr barButtonItemText(const std::string& text, double fontSize);
platform::UIBarButtonItemPtr barButtonSystemItem(platform::UIBarButtonSystemItem kind, ItemAction action);
// A button the size of the image, the image as background and the text as title.
platform::UIBarButtonItemPtr barButtonItemImage(platform::UIImagePtr image, const std::string& text, ButtonAction action);
// A plate: an image view the size of the background holding a button centred on it.
platform::UIBarButtonItemPtr barButtonItemBackgroundImage(platform::UIImagePtr background, platform::UIImagePtr image,
                                                          const std::string& text, ButtonAction action);
platform::UIBarButtonItemPtr barButtonItemBackgroundImage(platform::UIImagePtr background, platform::UIImagePtr image,
                                                          const std::string& text, const platform::UIFont& font,
                                                          const platform::UIColor& color, ButtonAction action);
// Plates whose button shows an image (tag 1 on the plate, 2 on the button).
platform::UIBarButtonItemPtr barButtonItemBackgroundImageBtnImage(platform::UIImagePtr background,
                                                                  platform::UIImagePtr buttonImage,
                                                                  platform::UIImagePtr image, ButtonAction action);
// The third image is the button's background while selected; a quick second tap also sends
// doubleTap when given.
platform::UIBarButtonItemPtr barButtonItemBackgroundImageSelectedImage(platform::UIImagePtr background,
                                                                       platform::UIImagePtr buttonImage,
                                                                       platform::UIImagePtr selectedImage,
                                                                       ButtonAction action, ButtonAction doubleTap = {});

// A 40 x 40 button showing the image, glowing when touched.
std::shared_ptr<platform::UIButton> buttonWithButtonImage(platform::UIImagePtr image, ButtonAction action);
// Disables the button and enables it again 0.5 s later.
void preventDoubleTaps(platform::UIButton& button);
// The image as the normal background; the button first takes the image's proportions about its
// centre (keeping its width for a wide image, its height otherwise) when they differ by > 0.01.
void addBackgroundImage(platform::UIButton& button, platform::UIImagePtr image);

}  // namespace tw
