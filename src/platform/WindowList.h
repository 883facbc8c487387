// The on-screen windows as the window system stacks them, front to back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Rect.h"

namespace ostrel {

struct OnScreenWindow {
    std::optional<std::int32_t> ownerPID;
    std::optional<std::int64_t> layer;  // 0 for ordinary application windows
    std::optional<Rect> bounds;         // global space, origin at the primary display's top-left
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // Nothing when the list cannot be had at all.
    virtual std::optional<std::vector<OnScreenWindow>> onScreenWindows() = 0;
};

}  // namespace ostrel
