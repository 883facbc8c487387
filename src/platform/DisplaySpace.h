// What every display realisation reports alike: a rectangle of its own y-down space in display
// space, and the number a display goes by, derived from its name.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/Rect.h"

namespace ostrel {

// A rectangle of a y-down space in which the primary display stands at `primary`, in display
// space (origin at the primary's bottom-left, y up).
inline Rect toDisplaySpace(const Rect& r, const Rect& primary) {
    return Rect(r.minX() - primary.minX(), primary.maxY() - r.maxY(), r.width(), r.height());
}

// The display number of a display's name or id (ScreenInfo::displayNumber, and what the
// provider's questions take): the same across sessions for the same name, never 0 (32-bit
// FNV-1a).
inline std::uint32_t displayNumber(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h == 0 ? 1 : h;
}

}  // namespace ostrel
