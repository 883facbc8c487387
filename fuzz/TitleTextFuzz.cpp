// Any bytes as a window title or class (_NET_WM_NAME, WM_NAME, WM_CLASS): what comes out is
// always valid UTF-8 without a NUL, and the UTF-8 check agrees with the standard's table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "PropertyInput.h"

using namespace ostrel;

namespace {

// Interned atoms have server-chosen numbers; any two outside the predefined range will do.
constexpr std::uint32_t utf8String = 300;
constexpr std::uint32_t compoundText = 301;

void checkText(const std::string& text, const char* what) {
    fuzz::check(fuzz::wellFormedUtf8(text), what);
    fuzz::check(text.find('\0') == std::string::npos, "decoded text holds no NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto p = fuzz::property(data, size, utf8String);
    if (size >= 1 && data[0] == 0xFE) p.type = compoundText;
    const std::string_view raw(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    const std::string_view untilNul = raw.substr(0, raw.find('\0'));

    fuzz::check(X11Props::isValidUtf8(raw) == fuzz::wellFormedUtf8(raw),
                "the UTF-8 check agrees with the table");

    const auto utf8 = X11Props::utf8Text(p, utf8String);
    const bool expectUtf8 = p.type == utf8String && p.format == 8 && fuzz::wellFormedUtf8(untilNul);
    fuzz::check(utf8.has_value() == expectUtf8, "UTF-8 text decodes exactly when it is UTF-8");
    if (utf8) fuzz::check(*utf8 == untilNul, "UTF-8 text is kept byte for byte up to its end");

    if (const auto legacy = X11Props::legacyText(p, utf8String, compoundText)) {
        checkText(*legacy, "legacy text comes out as UTF-8");
        if (p.type == X11Props::atomSTRING)
            fuzz::check(legacy->size() >= untilNul.size() && legacy->size() <= 2 * untilNul.size(),
                        "Latin-1 grows by at most one byte per character");
    }

    if (const auto wmClass = X11Props::wmClass(p)) {
        checkText(wmClass->instance, "a window instance name comes out as UTF-8");
        checkText(wmClass->className, "a window class name comes out as UTF-8");
    }
    return 0;
}
