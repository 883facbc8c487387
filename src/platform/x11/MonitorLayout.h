// Pure rules that turn RandR monitors, struts and the work area into the screens the program
// sees: which monitor is primary, the visible frame of each, and the display-space conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Rect.h"
#include "platform/DisplayProvider.h"
#include "platform/DisplaySpace.h"
#include "platform/x11/PropertyDecoders.h"

namespace ostrel {

struct MonitorInfo {
    std::string name;
    Rect rect;  // root coordinates
    bool primary = false;
    Size millimetres;
    std::optional<std::string> uuid;
    bool builtIn = false;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

namespace MonitorLayout {

// Primary first (the one RandR flags; without a flag the one at the root origin; else the first
// listed), then the others in the server's order.
std::vector<MonitorInfo> ordered(std::vector<MonitorInfo> monitors);

// The root-coordinate point that is the origin of the accessibility space: the primary
// monitor's top-left corner, (0, 0) without monitors.
Point axOrigin(const std::vector<MonitorInfo>& orderedMonitors);

// The part of a monitor windows may use. One monitor: the work area clipped to it. Several: the
// monitor minus every strut whose range overlaps it; the clipped work area when no window
// carries a strut. The whole monitor when neither says anything.
Rect visibleArea(const MonitorInfo& monitor, std::size_t monitorCount,
                 const std::vector<X11Props::Strut>& struts, Size rootSize, std::optional<Rect> workArea);

// Root coordinates to display space (origin at the primary's bottom-left, y upward).
using ostrel::toDisplaySpace;

// A monitor's display number, from its name: the same across sessions.
using ostrel::displayNumber;

// Connector names of panels built into the machine.
bool isBuiltInName(std::string_view connector);

// Everything together, primary first.
std::vector<ScreenInfo> screens(const std::vector<MonitorInfo>& orderedMonitors,
                                const std::vector<X11Props::Strut>& struts, Size rootSize,
                                std::optional<Rect> workArea);

}  // namespace MonitorLayout
}  // namespace ostrel
