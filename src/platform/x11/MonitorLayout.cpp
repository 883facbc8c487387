// Monitor ordering, per-monitor visible areas and the coordinate conversion.
#include "platform/x11/MonitorLayout.h"

#include <algorithm>
#include <cctype>

namespace ostrel::MonitorLayout {

namespace {

// Inclusive range [a0, a1] against the half-open span [b0, b1).
bool overlaps(double a0, double a1, double b0, double b1) { return a0 < b1 && a1 >= b0; }

}  // namespace

std::vector<MonitorInfo> ordered(std::vector<MonitorInfo> monitors) {
    if (monitors.empty()) return monitors;
    auto it = std::find_if(monitors.begin(), monitors.end(), [](const MonitorInfo& m) { return m.primary; });
    if (it == monitors.end())
        it = std::find_if(monitors.begin(), monitors.end(),
                          [](const MonitorInfo& m) { return m.rect.minX() == 0 && m.rect.minY() == 0; });
    // Rotating, unlike swapping, keeps the others in the server's order: A, B, C with C primary
    // becomes C, A, B.
    if (it != monitors.end() && it != monitors.begin()) std::rotate(monitors.begin(), it, it + 1);
    return monitors;
}

Point axOrigin(const std::vector<MonitorInfo>& orderedMonitors) {
    // Takes the front entry as primary without looking at its flag, so the list must have been
    // through ordered() first.
    if (orderedMonitors.empty()) return {0, 0};
    return {orderedMonitors.front().rect.minX(), orderedMonitors.front().rect.minY()};
}

Rect visibleArea(const MonitorInfo& monitor, std::size_t monitorCount,
                 const std::vector<X11Props::Strut>& struts, Size rootSize, std::optional<Rect> workArea) {
    const Rect m = monitor.rect;
    // A work area that misses the monitor, or only touches its edge, counts as absent and leaves
    // the whole monitor usable.
    auto clippedWorkArea = [&]() -> Rect {
        if (!workArea) return m;
        auto i = m.intersection(*workArea);
        return i && i->area() > 0 ? *i : m;
    };
    // With one monitor the work area wins over the struts; they are consulted there only when no
    // work area is given.
    if (monitorCount <= 1 && workArea) return clippedWorkArea();
    if (struts.empty()) return clippedWorkArea();

    // The edges start at the monitor's own and only move inward. Struts on the same side don't add
    // up: tops of 30 and 50 leave y0 at 50.
    double x0 = m.minX(), y0 = m.minY(), x1 = m.maxX(), y1 = m.maxY();
    for (const auto& s : struts) {
        // Struts are measured from the root's edges, not the monitor's. A top strut of 30 gives y0
        // = 30 on a monitor starting at 0, but doesn't reach one starting at 1080.
        if (s.top > 0 && overlaps(s.topStartX, s.topEndX, m.minX(), m.maxX()) && s.top > m.minY())
            y0 = std::max(y0, std::min(s.top, m.maxY()));
        // The far sides are first turned into root coordinates: with a root height of 1440, a
        // bottom strut of 400 ends the area at 1040. On a monitor 1080 high at the top of the root
        // that takes only 40.
        if (s.bottom > 0 && overlaps(s.bottomStartX, s.bottomEndX, m.minX(), m.maxX()) &&
            rootSize.height - s.bottom < m.maxY())
            y1 = std::min(y1, std::max(rootSize.height - s.bottom, m.minY()));
        if (s.left > 0 && overlaps(s.leftStartY, s.leftEndY, m.minY(), m.maxY()) && s.left > m.minX())
            x0 = std::max(x0, std::min(s.left, m.maxX()));
        if (s.right > 0 && overlaps(s.rightStartY, s.rightEndY, m.minY(), m.maxY()) &&
            rootSize.width - s.right < m.maxX())
            x1 = std::min(x1, std::max(rootSize.width - s.right, m.minX()));
    }
    if (x1 - x0 < 1 || y1 - y0 < 1) return m;  // struts that eat a whole monitor are nonsense
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool isBuiltInName(std::string_view connector) {
    auto startsWith = [&](std::string_view prefix) {
        if (connector.size() < prefix.size()) return false;
        // Only the connector's letter is upper-cased, so prefixes must be given in capitals;
        // "eDP-1" then matches "EDP".
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(connector[i])) != prefix[i]) return false;
        return true;
    };
    return startsWith("EDP") || startsWith("LVDS") || startsWith("DSI");
}

std::vector<ScreenInfo> screens(const std::vector<MonitorInfo>& orderedMonitors,
                                const std::vector<X11Props::Strut>& struts, Size rootSize,
                                std::optional<Rect> workArea) {
    std::vector<ScreenInfo> out;
    if (orderedMonitors.empty()) return out;
    // Each frame is converted against this same rectangle, which keeps the screens' positions
    // relative to each other.
    const Rect primary = orderedMonitors.front().rect;
    for (const auto& m : orderedMonitors) {
        ScreenInfo s;
        s.frame = toDisplaySpace(m.rect, primary);
        // The area is worked out in root coordinates, where struts and work area are given, and
        // converted only afterwards.
        s.visibleFrame =
            toDisplaySpace(visibleArea(m, orderedMonitors.size(), struts, rootSize, workArea), primary);
        s.backingScaleFactor = 1.0;
        s.displayNumber = displayNumber(m.name);
        out.push_back(s);
    }
    return out;
}

}  // namespace ostrel::MonitorLayout
