// Hiding the tray icon until the pointer reaches the top strip of its display.
#include "menubar/StatusItemController.h"

#include "platform/DisplayProvider.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

namespace ostrel {

namespace {
// Height assumed for a display whose top panel is hidden or absent.
constexpr double hiddenBarHeight = 24;
// The strip reaches this far below the panel, so that a pointer resting on its edge counts.
constexpr double stripMargin = 2;
}  // namespace

bool StatusItemController::isInTopStrip(Point pointer, const std::vector<ScreenInfo>& screens,
                                        const std::optional<ScreenInfo>& mainScreen) {
    const ScreenInfo* screen = nullptr;
    for (const auto& s : screens) {
        if (s.frame.contains(pointer)) {
            screen = &s;
            break;
        }
    }
    if (!screen && mainScreen) screen = &*mainScreen;
    if (!screen) return false;
    const double top = screen->frame.maxY();
    double barHeight = top - screen->visibleFrame.maxY();
    if (!(barHeight > 1)) barHeight = hiddenBarHeight;
    return pointer.y >= top - barHeight - stripMargin;
}

void StatusItemController::updateAutoHide() {
    cancelTimers();
    removeMonitors();
    if (defaults.boolForKey(autoHideIconKey)) {
        // Global sees the pointer over other programs, local over our own open menu.
        if (auto token = input.addGlobalMonitor(InputEventType::mouseMoved, [this] { evaluateVisibility(); }))
            hideMonitors.push_back(*token);
        if (auto token = input.addLocalMonitor(InputEventType::mouseMoved, [this] { evaluateVisibility(); }))
            hideMonitors.push_back(*token);
    }
    evaluateVisibility();
}

void StatusItemController::evaluateVisibility() {
    if (_menuIsOpen || !defaults.boolForKey(autoHideIconKey)) {
        cancelTimers();
        showIcon();
        return;
    }
    const bool inStrip = isInTopStrip(displays.pointerLocation(), displays.screens(), displays.mainScreen());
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
            showIcon();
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
            hideIcon();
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
