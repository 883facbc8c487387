// Identity of a window for the engine's per-window state table.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/WindowAccess.h"

namespace ostrel {

// Names a window by its element. Two handles the window interface hands out for the same window
// compare equal and hash alike, so a window keeps its state across ticks even though every tick
// obtains fresh handles.
struct WindowKey {
    Element element;

    explicit WindowKey(Element e) : element(e) {}

    friend bool operator==(const WindowKey& a, const WindowKey& b) { return a.element == b.element; }
};

}  // namespace ostrel

template <>
struct std::hash<ostrel::WindowKey> {
    std::size_t operator()(const ostrel::WindowKey& k) const noexcept {
        return std::hash<ostrel::Element>{}(k.element);
    }
};
