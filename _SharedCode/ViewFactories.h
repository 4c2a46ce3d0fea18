#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"

namespace tw {

// Header and footer views for grouped tables: a clear view holding one or two clear labels
// that shrink their text down to size 10 and turn white when highlighted.
platform::UIViewPtr tableHeaderViewWithText(const std::string& text, const platform::UIColor& color,
                                            const platform::UIColor& shadow);
platform::UIViewPtr tableHeaderViewWithText(const std::string& text, platform::Point textOffset, double height,
                                            const platform::UIColor& color, const platform::UIColor& shadow);
platform::UIViewPtr tableFooterViewWithText(const std::string& text, const platform::UIColor& color,
                                            const platform::UIColor& shadow);
platform::UIViewPtr tableFooterViewWithText(const std::string& text, const platform::UIColor& color,
                                            const platform::UIColor& shadow, double width);
platform::UIViewPtr tableFooterViewWithText(const std::string& text, const std::string& line2,
                                            const platform::UIColor& color, const platform::UIColor& shadow);
// Centred headers in the bold face of the named font (18, or 24 for the large one), as wide
// as a grouped table on the device.
platform::UIViewPtr tableHeaderViewWithText(const std::string& text, const std::string& fontName,
                                            const platform::UIColor& color, const platform::UIColor& shadow);
platform::UIViewPtr tableLargeHeaderViewWithText(const std::string& text, const std::string& fontName,
                                                 const platform::UIColor& color, const platform::UIColor& shadow);

// View conveniences; nothing happens when there is no subview with the tag.
void hideViewWithTag(platform::UIView& view, int tag);
void removeFromSuperviewWithTag(platform::UIView& view, int tag);
double leftEdge(const platform::UIView& view);
double rightEdge(const platform::UIView& view);
double topEdge(const platform::UIView& view);
double bottomEdge(const platform::UIView& view);

// Sets the progress without animation; from another thread the call is handed to the main
// loop without waiting.
void setProgressOnMainThread(const std::shared_ptr<platform::UIProgressView>& progress, double value);

// From system version 7: the table's separators off and a 1-point line (tag 19696) at the
// bottom of the cell's content view instead.
void ios7izeSeparator(platform::UITableViewCell& cell, platform::UITableView& table);

}  // namespace tw
