// Any bytes as _NET_WM_STRUT_PARTIAL or _NET_WM_STRUT: what decodes stays within the coordinate
// limit, and however the struts lie, the visible area of a monitor stays a non-empty part of it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "PropertyInput.h"
#include "platform/x11/MonitorLayout.h"

using namespace ostrel;

namespace {

// One input is decoded as both strut forms, and every strut that decodes is collected and applied
// together to a fixed set of monitors. This helper covers the partial form, where the start and
// end positions come from the input as well as the widths.
void checkStrut(const X11Props::Strut& s) {
    for (double v : {s.left, s.right, s.top, s.bottom, s.leftStartY, s.leftEndY, s.rightStartY, s.rightEndY,
                     s.topStartX, s.topEndX, s.bottomStartX, s.bottomEndX})
        fuzz::check(v >= 0 && v <= 32767, "a strut value is within the coordinate limit");
}

void checkInside(const Rect& area, const Rect& monitor) {
    // Edges may coincide, so an area equal to its whole monitor passes.
    fuzz::check(area.minX() >= monitor.minX() && area.maxX() <= monitor.maxX() &&
                    area.minY() >= monitor.minY() && area.maxY() <= monitor.maxY(),
                "a visible area lies inside its monitor");
    // Needed besides the containment test, which a zero-width area lying on the monitor's edge
    // would satisfy.
    fuzz::check(area.width() > 0 && area.height() > 0, "a visible area is never empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = fuzz::property(data, size, X11Props::atomCARDINAL);
    const bool words = fuzz::isWordList(p, X11Props::atomCARDINAL);
    std::vector<X11Props::Strut> struts;

    const auto partial = X11Props::strutPartial(p);
    // Twelve words are 48 bytes. Only absence is demanded here, so the decoder may also refuse a
    // well-formed list.
    if (!words || p.bytes.size() < 12 * 4)
        fuzz::check(!partial, "a short or mistyped partial strut is absent");
    if (partial) {
        checkStrut(*partial);
        struts.push_back(*partial);
    }
    // An ordinary root, an empty one, and one with a negative width and a huge height.
    for (Size root : {Size{3840, 1080}, Size{0, 0}, Size{-5, 1e9}}) {
        const auto whole = X11Props::strut(p, root);
        if (!words || p.bytes.size() < 4 * 4) fuzz::check(!whole, "a short or mistyped strut is absent");
        if (!whole) continue;
        // Only the widths are held to the limit: the ends follow the root, and a height of 1e9
        // gives an end of 999999999.
        for (double v : {whole->left, whole->right, whole->top, whole->bottom})
            fuzz::check(v >= 0 && v <= 32767, "a strut width is within the coordinate limit");
        // Ends are inclusive, so a width of 3840 gives 3839; widths of 0 and -5 both give 0 rather
        // than a negative end.
        const double maxX = root.width > 0 ? root.width - 1 : 0, maxY = root.height > 0 ? root.height - 1 : 0;
        fuzz::check(whole->topStartX == 0 && whole->topEndX == maxX && whole->leftStartY == 0 &&
                        whole->leftEndY == maxY,
                    "a whole strut covers its side of the root window");
        // Up to four struts gather here, one partial and three whole, the latter made for roots
        // other than the one used below.
        struts.push_back(*whole);
    }

    // Two monitors side by side, a third below the second; each keeps a usable area.
    const Size root{3840, 2160};
    // The three rectangles span exactly the 3840x2160 root, leaving its lower left quarter without
    // a monitor.
    const std::vector<MonitorInfo> monitors = {
        {.name = "DP-1", .rect = Rect(0, 0, 1920, 1080), .primary = true},
        {.name = "DP-2", .rect = Rect(1920, 0, 1920, 1080)},
        {.name = "DP-3", .rect = Rect(1920, 1080, 1920, 1080)}};
    // The same bytes are read once more, now as a work area for desktop 0; the result may be
    // absent.
    const auto workArea = X11Props::workArea(p, 0);
    for (const auto& m : monitors) {
        // Struts alone come first, then struts with the work area, then the same monitor presented
        // as the only one.
        checkInside(MonitorLayout::visibleArea(m, monitors.size(), struts, root, std::nullopt), m.rect);
        checkInside(MonitorLayout::visibleArea(m, monitors.size(), struts, root, workArea), m.rect);
        checkInside(MonitorLayout::visibleArea(m, 1, struts, root, workArea), m.rect);
    }
    for (const auto& s : MonitorLayout::screens(MonitorLayout::ordered(monitors), struts, root, workArea))
        fuzz::check(s.visibleFrame.width() > 0 && s.visibleFrame.height() > 0,
                    "every screen keeps a visible frame");
    return 0;
}
