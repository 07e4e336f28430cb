#pragma once

#include <string>
#include <string_view>

// The browser's half of the name rules: what a browser would change in a download's
// or a folder file's name.

// text with every character a browser would not keep in a file name (formatting
// characters, DEL and the other controls, non-characters) as '?', so that a message
// naming it shows each one; UTF-8 in and out.
std::string VisibleName(std::string_view text);
