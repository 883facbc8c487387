// Hiding the tray icon until the pointer reaches the edge of its display where the tray is.
#include <algorithm>

#include "menubar/StatusItemController.h"
#include "platform/DisplayProvider.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

namespace ostrel {

namespace {
// Thickness assumed for a panel that is hidden or reserves no room on its edge.
constexpr double hiddenBarHeight = 24;
// The strip reaches this far beyond the panel, so that a pointer resting on its edge counts.
constexpr double stripMargin = 2;
// Room a panel reserves that is thinner than this is not a panel.
constexpr double minimumPanel = 1;

// How much of the display's edge the panels there reserve (frame minus visible frame).
double reserved(const ScreenInfo& screen, ScreenEdge edge) {
    const Rect& f = screen.frame;
    const Rect& v = screen.visibleFrame;
    switch (edge) {
        case ScreenEdge::top:
            return f.maxY() - v.maxY();
        case ScreenEdge::bottom:
            return v.minY() - f.minY();
        case ScreenEdge::left:
            return v.minX() - f.minX();
        case ScreenEdge::right:
            return f.maxX() - v.maxX();
    }
    return 0;
}

const ScreenInfo* screenOf(Point pointer, const std::vector<ScreenInfo>& screens,
                           const std::optional<ScreenInfo>& mainScreen) {
    for (const auto& s : screens)
        if (s.frame.contains(pointer)) return &s;
    return mainScreen ? &*mainScreen : nullptr;
}

}  // namespace

ScreenEdge StatusItemController::trayEdge(std::optional<ScreenEdge> iconEdge,
                                          const std::optional<ScreenInfo>& primary) {
    if (iconEdge) return *iconEdge;
    // A tray that does not tell where its icon is lives in a panel; a panel that reserves room
    // on exactly one edge of the primary display shows where. Anything else: the top.
    if (!primary) return ScreenEdge::top;
    std::optional<ScreenEdge> found;
    for (ScreenEdge edge : {ScreenEdge::top, ScreenEdge::bottom, ScreenEdge::left, ScreenEdge::right}) {
        if (!(reserved(*primary, edge) > minimumPanel)) continue;
        if (found) return ScreenEdge::top;
        found = edge;
    }
    return found.value_or(ScreenEdge::top);
}

bool StatusItemController::isInTrayStrip(Point pointer, ScreenEdge edge,
                                         const std::vector<ScreenInfo>& screens,
                                         const std::optional<ScreenInfo>& mainScreen) {
    const ScreenInfo* screen = screenOf(pointer, screens, mainScreen);
    if (!screen) return false;
    double depth = reserved(*screen, edge);
    if (!(depth > minimumPanel)) depth = hiddenBarHeight;
    depth += stripMargin;
    const Rect& f = screen->frame;
    switch (edge) {
        case ScreenEdge::top:
            return pointer.y >= f.maxY() - depth;
        case ScreenEdge::bottom:
            return pointer.y < f.minY() + depth;
        case ScreenEdge::left:
            return pointer.x < f.minX() + depth;
        case ScreenEdge::right:
            return pointer.x >= f.maxX() - depth;
    }
    return false;
}

void StatusItemController::refreshGeometry() {
    cachedScreens = displays.screens();
    cachedMainScreen = displays.mainScreen();
    // The icon's own place, once known, outlives a moment in which the tray does not report it.
    if (auto reported = statusItem->edge()) iconEdge = reported;
    const std::optional<ScreenInfo> primary =
        cachedScreens.empty() ? cachedMainScreen : std::optional<ScreenInfo>(cachedScreens.front());
    edge = trayEdge(iconEdge, primary);
}

void StatusItemController::updateAutoHide() {
    cancelTimers();
    removeMonitors();
    if (defaults.boolValue(autoHideIconKey).value_or(false)) {
        // Global sees the pointer over other programs, local over our own open menu.
        if (auto token = input.addGlobalMonitor(InputEventType::mouseMoved, [this] { evaluateVisibility(); }))
            hideMonitors.push_back(*token);
        if (auto token = input.addLocalMonitor(InputEventType::mouseMoved, [this] { evaluateVisibility(); }))
            hideMonitors.push_back(*token);
    }
    refreshGeometry();
    evaluateVisibility();
}

bool StatusItemController::pointerInStrip() {
    // Runs on every pointer movement: the display list is the one cached once a second.
    return isInTrayStrip(displays.pointerLocation(), edge, cachedScreens, cachedMainScreen);
}

void StatusItemController::evaluateVisibility() {
    if (_menuIsOpen || !defaults.boolValue(autoHideIconKey).value_or(false)) {
        cancelTimers();
        showIcon();
        return;
    }
    const bool inStrip = pointerInStrip();
    const double delay = unhideDelay();

    if (inStrip) {
        pendingHideTimer.reset();
        if (delay <= 0) {
            pendingUnhideTimer.reset();
            showIcon();
            return;
        }
        // The delay runs from the first evaluation that found the pointer in the strip.
        if (pendingUnhideTimer || statusItem->isVisible()) return;
        pendingUnhideTimer = mainQueue.after(delay, [this] {
            pendingUnhideTimer.reset();
            // A pointer that left without a movement being reported (a warp) does not count.
            if (pointerInStrip()) showIcon();
        });
    } else {
        pendingUnhideTimer.reset();
        if (delay <= 0) {
            pendingHideTimer.reset();
            hideIcon();
            return;
        }
        if (pendingHideTimer || !statusItem->isVisible()) return;
        pendingHideTimer = mainQueue.after(delay, [this] {
            pendingHideTimer.reset();
            // Never hide under a pointer that came back unreported, or while the menu is open.
            if (!_menuIsOpen && !pointerInStrip()) hideIcon();
        });
    }
}

void StatusItemController::showIcon() {
    if (!statusItem->isVisible()) statusItem->setVisible(true);
}

void StatusItemController::hideIcon() {
    if (statusItem->isVisible()) statusItem->setVisible(false);
}

void StatusItemController::cancelTimers() {
    pendingUnhideTimer.reset();
    pendingHideTimer.reset();
}

void StatusItemController::removeMonitors() {
    for (auto token : hideMonitors) input.removeMonitor(token);
    hideMonitors.clear();
}

}  // namespace ostrel
