#pragma once

#include <string>
#include <string_view>

namespace tw::platform {

// Text from outside (a server's file names, a page title, a log) as it may reach a person's
// terminal: control characters, C1 controls and bytes that are not UTF-8 written as escapes the
// way `ls -b` writes them ("\033", "\r", "\302\233"), so that a name can never move the cursor,
// repaint or retitle the terminal. Every other character stays as it is.
// One line of a screen (a row, a title): line breaks and tabs are escaped too.
std::string printableLine(std::string_view text);
// Text of several lines (an alert's message, a text view): line breaks (LF or CR LF) and tabs stay.
std::string printableText(std::string_view text);

}  // namespace tw::platform
