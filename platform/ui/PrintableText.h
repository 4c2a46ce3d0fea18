#pragma once

#include <string>
#include <string_view>

namespace tw::platform {

// Text from outside (a server's file names, a page title, a log) as it may reach a person's
// terminal: control characters, C1 controls and bytes that are not UTF-8 written as escapes the
// way `ls -b` writes them ("\033", "\r", "\302\233"), so that a name can never move the cursor,
// repaint or retitle the terminal, and a backslash written "\\", so that no text prints
// as an escape it does not hold. Every other character stays as it is.
// One line of a screen (a name, a row, a title, a field's value): line breaks and tabs are
// escaped too, so that a name cannot print as another row, and every byte shows, so that
// "a.txt" and "a.txt\n" never print alike.
std::string printableLine(std::string_view text);
// A server's reply (a text that begins with its three-digit code) without its own final line end
// (LF or CR LF); any other text, whose last line break may be a name's own, as it is.
std::string_view withoutReplyLineEnd(std::string_view text);
// An alert's message on one line: as printableLine, but a server's reply prints without its own
// final line end.
std::string printableMessage(std::string_view text);
// Text of several lines (a text view's contents, a log): line breaks (LF or CR LF) and tabs stay.
std::string printableText(std::string_view text);
// The last guard before the terminal, over text made of parts already made printable: controls
// escaped as printableText escapes them, backslashes left as they are (they start the parts'
// escapes), so that printable text passes unchanged.
std::string withControlsEscaped(std::string_view text);

}  // namespace tw::platform
