// The text forms the engine's log lines are written in: rectangles, sizes, numbers, seconds and
// the titles and names that come from other programs. One place, so every line reads alike.
#pragma once

#include <string>
#include <string_view>

#include "core/Rect.h"

namespace ostrel::LogText {

// "(0.0,25.0 1440.0×875.0)".
std::string rect(const Rect& r);
// A number with one digit after the point, independent of the process locale: "12.5".
std::string fixed1(double value);
// "1440.0×875.0".
std::string size(double width, double height);
// Seconds in their shortest decimal form, with ".0" for whole numbers: "1.2", "3.0".
std::string seconds(double value);
// A text from another program (a window title, an identifier) as it goes into a log line: line
// breaks and other control characters are written as \n, \r, \t or \xNN, so that one message
// stays one line however the text was made. Everything else is kept byte for byte.
std::string escaped(std::string_view text);
// A window title in quotes, escaped: "\"Notes\"".
std::string windowName(std::string_view title);

}  // namespace ostrel::LogText
