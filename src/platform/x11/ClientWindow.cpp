// Attribute rules of a cached client window; pure, so they are tested without a server.
#include "platform/x11/ClientWindow.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace ostrel {

namespace {

constexpr double coordinateLimit = 32767;

bool near(double a, double b) { return std::fabs(a - b) <= 0.5; }

// The visible part of the client rectangle grown by the frame extents: GTK margins are
// invisible shadows drawn inside the client, so they come off again, unless they would leave
// nothing.
struct Margins {
    double left, right, top, bottom;
};

Margins effectiveMargins(const ClientWindow& w) {
    Margins m{w.netExtents.left - w.gtkExtents.left, w.netExtents.right - w.gtkExtents.right,
              w.netExtents.top - w.gtkExtents.top, w.netExtents.bottom - w.gtkExtents.bottom};
    if (w.clientSize.width + m.left + m.right < 1 || w.clientSize.height + m.top + m.bottom < 1)
        m = {w.netExtents.left, w.netExtents.right, w.netExtents.top, w.netExtents.bottom};
    return m;
}

}  // namespace

std::optional<std::string> ClientWindow::title() const {
    if (netName) return netName;
    return wmName;
}

std::string ClientWindow::subrole() const {
    switch (type) {
        case WindowType::normal:
            return isFurniture() ? "AXUnknown" : "AXStandardWindow";
        case WindowType::dialog:
            return "AXDialog";
        case WindowType::utility:
        case WindowType::toolbar:
        case WindowType::menu:
        case WindowType::splash:
            return "AXFloatingWindow";
        case WindowType::dock:
        case WindowType::desktop:
        case WindowType::other:
            return "AXUnknown";
        case WindowType::none:
            break;
    }
    // No type: a transient window is a dialog (as the window-type convention says), any other
    // one a normal window unless it is furniture.
    if (transientFor != 0) return "AXDialog";
    return isFurniture() ? "AXUnknown" : "AXStandardWindow";
}

bool ClientWindow::isMinimized() const { return (wmState && *wmState == 3) || states.hidden; }

bool ClientWindow::isFullScreen() const { return states.fullscreen; }

bool ClientWindow::isOrdinary() const {
    if (type == WindowType::none || type == WindowType::normal) return !isFurniture();
    return type != WindowType::dock && type != WindowType::desktop && type != WindowType::other;
}

bool ClientWindow::isFurniture() const {
    // A transient window belongs to an application window (xfwm4 marks such windows
    // skip-taskbar itself).
    return transientFor == 0 && (states.skipTaskbar || reservesSpace());
}

bool ClientWindow::isMessageBox() const {
    if (!wmClass) return false;
    static constexpr std::string_view boxes[] = {"xmessage", "gxmessage"};
    const std::string& name = wmClass->instance;
    for (std::string_view box : boxes)
        if (std::equal(name.begin(), name.end(), box.begin(), box.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return true;
    return false;
}

bool ClientWindow::canMove() const { return !actions.known || actions.move; }

bool ClientWindow::canResize() const {
    if (actions.known && !actions.resize) return false;
    if (isMessageBox()) return false;
    return !(hints && X11Props::fixesSize(*hints));
}

std::optional<Rect> ClientWindow::outerFrame() const {
    if (!geometryKnown) return std::nullopt;
    const Margins m = effectiveMargins(*this);
    const Point c = clientRoot();
    return Rect(c.x - m.left, c.y - m.top, clientSize.width + m.left + m.right,
                clientSize.height + m.top + m.bottom);
}

bool ClientWindow::sizesConsistent() const {
    if (!geometryKnown || frame == id) return geometryKnown;
    const double w = clientSize.width + netExtents.left + netExtents.right;
    const double h = clientSize.height + netExtents.top + netExtents.bottom;
    return near(frameRect.width(), w) && near(frameRect.height(), h);
}

std::optional<MoveResizeRequest> ClientWindow::requestFor(std::optional<Point> origin,
                                                          std::optional<Size> size) const {
    if (!geometryKnown) return std::nullopt;
    const Margins m = effectiveMargins(*this);
    MoveResizeRequest r;
    if (origin) {
        if (!std::isfinite(origin->x) || !std::isfinite(origin->y)) return std::nullopt;
        // NorthWest gravity places the frame's top-left (outer origin minus GTK margins).
        const double x = std::round(origin->x - (netExtents.left - m.left));
        const double y = std::round(origin->y - (netExtents.top - m.top));
        if (std::fabs(x) > coordinateLimit || std::fabs(y) > coordinateLimit) return std::nullopt;
        r.setX = r.setY = true;
        r.x = static_cast<std::int32_t>(x);
        r.y = static_cast<std::int32_t>(y);
    }
    if (size) {
        if (!std::isfinite(size->width) || !std::isfinite(size->height)) return std::nullopt;
        const double w = std::round(size->width - m.left - m.right);
        const double h = std::round(size->height - m.top - m.bottom);
        if (size->width <= 0 || size->height <= 0 || w > coordinateLimit || h > coordinateLimit)
            return std::nullopt;
        r.setWidth = r.setHeight = true;
        r.width = static_cast<std::uint32_t>(std::max(1.0, w));
        r.height = static_cast<std::uint32_t>(std::max(1.0, h));
    }
    return r;
}

Point ClientWindow::configurePosition(const MoveResizeRequest& request) const {
    const std::uint32_t gravity = hints && hints->gravity ? *hints->gravity : 1;
    const double x = request.x, y = request.y;
    const double l = netExtents.left, r = netExtents.right, t = netExtents.top, b = netExtents.bottom;
    if (gravity == 10) return {x + l, y + t};  // Static: the client's own top-left
    // Share of the decorations' width (height) left of (above) the reference point, for the
    // gravities 1 (NorthWest) to 9 (SouthEast) in reading order; anything else as NorthWest.
    const int g = gravity >= 1 && gravity <= 9 ? static_cast<int>(gravity) - 1 : 0;
    const int column = g % 3, row = g / 3;
    const double shareX = column / 2.0, shareY = row / 2.0;
    return {x + shareX * (l + r), y + shareY * (t + b)};
}

std::optional<Size> ClientWindow::cellFitClientSize(const MoveResizeRequest& request) const {
    if (!request.setWidth || !request.setHeight || !hints || !hints->increment) return std::nullopt;
    const Size inc = *hints->increment;
    if (!(inc.width > 1 || inc.height > 1)) return std::nullopt;
    // Without a base size the minimum stands in for it.
    const Size base = hints->baseSize.value_or(hints->minSize.value_or(Size{0, 0}));
    const Size min = hints->minSize.value_or(base);
    const auto fit = [](double asked, double base, double step, double min) {
        double v = asked;
        if (step > 1 && asked > base) v = base + std::floor((asked - base) / step) * step;
        return std::max(v, min);
    };
    return Size{fit(request.width, base.width, inc.width, min.width),
                fit(request.height, base.height, inc.height, min.height)};
}

}  // namespace ostrel
