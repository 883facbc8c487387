// The engine's log text forms.
#include "engine/LogText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ostrel::LogText {

std::string rect(const Rect& r) {
    char buffer[160];
    // The decimal point of %.1f follows the process locale, unlike fixed1. snprintf never writes
    // past the buffer and ends the text with a null, so an overlong result is cut short.
    std::snprintf(buffer, sizeof buffer, "(%.1f,%.1f %.1f\u00D7%.1f)", r.minX(), r.minY(), r.width(),
                  r.height());
    return buffer;
}

std::string fixed1(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

std::string size(double width, double height) { return fixed1(width) + "\u00D7" + fixed1(height); }

std::string seconds(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // to_chars gives the shortest digits that read back as the same value, so 3.0 arrives as "3"
    // and becomes "3.0". "1.2" and exponent forms such as "1e+22" stay as they are, and the finite
    // check keeps "inf" and "nan" from gaining ".0".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would
        // fail the 0x20 test and be escaped.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out.push_back(ch);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            // High nibble first, always two digits: 0x1B gives "\x1B".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string windowName(std::string_view title) { return "\"" + escaped(title) + "\""; }

}  // namespace ostrel::LogText
