// Attached displays as the platform reports them, in display space (origin at the bottom-left
// of the primary display, y upward), plus the pointer and a change notification.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Rect.h"

namespace ostrel {

struct ScreenInfo {
    Rect frame;         // display space
    Rect visibleFrame;  // display space, without panels and docks
    double backingScaleFactor = 1.0;
    std::optional<std::uint32_t> displayNumber;
};

class DisplayProvider {
public:
    virtual ~DisplayProvider() = default;

    // Primary screen first.
    virtual std::vector<ScreenInfo> screens() = 0;
    // Canonical upper-case UUID text of the display, when it has one.
    virtual std::optional<std::string> displayUUID(std::uint32_t displayNumber) = 0;
    virtual bool isBuiltIn(std::uint32_t displayNumber) = 0;
    // Physical size in millimetres; zero when unknown.
    virtual Size physicalSizeMM(std::uint32_t displayNumber) = 0;
    // The screen that currently holds the user's focus, when there is one.
    virtual std::optional<ScreenInfo> mainScreen() = 0;
    // Pointer position in display space.
    virtual Point pointerLocation() = 0;
    // Called on the main thread whenever the display configuration changes. One handler;
    // setting another replaces it.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace ostrel
