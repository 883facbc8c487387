// Maximize maintenance: keeps a managed window at its maximize target or its custom placement,
// accepts the closest fit an application allows, and reads the user's hand in what changed.
#include "access/AX.h"
#include "access/DragMonitor.h"
#include "diagnostics/DiagnosticLog.h"
#include "diagnostics/EventTracker.h"
#include "engine/MaximizeEngine.h"
#include "geometry/OstrelGeo.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"
#include "platform/Clock.h"

namespace ostrel {

namespace {

// How long after a drag a maximized centred window that left its full frame is taken as dragged
// away by the user.
constexpr double kUserMaximizeDragWindow = 2.0;
// A window dragged out of a user maximize keeps its dragged size when it is this much smaller.
constexpr double kKeptSmallerMargin = 40;

}  // namespace

void MaximizeEngine::forgetStoredPlacement(const Evaluation& e) {
    const std::string title = AX::string(e.window, "AXTitle").value_or("");
    if (auto key = placementKey(e.bid, e.windowCount, title)) placements.remove(*key);
    // Nor may a record an earlier release stored under the application's former identifier
    // come back in its place.
    if (e.earlierBid) {
        if (auto key = placementKey(*e.earlierBid, e.windowCount, title)) placements.remove(*key);
    }
}

void MaximizeEngine::maintainMaximize(const Evaluation& e, ManagedState& state) {
    const Rect& frame = e.frame;
    const auto target = screens.maximizeTargetAX(frame);
    if (!target) return;

    // The effective target; whether it is the maximize target is fixed here for the whole call.
    Rect effective = *target;
    bool noCustomPlacement = true;
    if (state.rememberedTarget) {
        if (!screens.isOnScreenAX(*state.rememberedTarget)) {
            // The stored record stays: the display it belongs to may come back.
            diag.log("retire(offscreen) frame=" + rectStr(*state.rememberedTarget));
            state.rememberedTarget.reset();
        } else {
            effective = *state.rememberedTarget;
            noCustomPlacement = false;
        }
    }

    // The engine's own write, still standing: judged once the self-write window has passed.
    if (isOwnRecentWrite(state, frame)) return;

    // A centred window the user maximized and now dragged out of its full frame goes back to
    // centred placement, at its dragged size when that is clearly smaller.
    if (state.userMaximized && userHandWithin(kUserMaximizeDragWindow) &&
        !OstrelGeo::approxEqual(frame, *target, driftEpsilon) &&
        !OstrelGeo::isAtSnapZone(frame, *target, zonePosTol, zoneSizeTol)) {
        state.userMaximized = false;
        forgetStoredPlacement(e);
        const bool keptSmaller = frame.width() < target->width() - kKeptSmallerMargin ||
                                 frame.height() < target->height() - kKeptSmallerMargin;
        if (keptSmaller) {
            state.topCenterSize = Size{frame.width(), frame.height()};
        } else {
            state.topCenterSize.reset();
        }
        state.rememberedTarget.reset();
        if (auto centred = centredTarget(e, state)) applyMaximize(e.window, *centred, state, e.bid, true);
        diag.log("revert(user-maximize) frame=" + rectStr(frame) +
                 " keptSmaller=" + (keptSmaller ? "true" : "false"));
        return;
    }

    if (OstrelGeo::approxEqual(frame, effective, driftEpsilon)) {
        state.lastTargetFrame = *target;
        state.bestFitFrame = frame;
        state.resistCount = 0;
        return;
    }

    // Near fits, of the maximize target and of a custom placement alike.
    if (isSettledFit(e, state, effective)) return;
    if (refusesAgain(e, state, effective)) return;

    if (OstrelGeo::isAtSnapZone(frame, *target, zonePosTol, zoneSizeTol)) {
        if (!noCustomPlacement || state.userMaximized) forgetStoredPlacement(e);
        state.userMaximized = false;
        state.userPositioned = false;
        state.rememberedTarget.reset();
        state.disposition = Disposition::userArranged;
        state.lastTargetFrame = *target;
        diag.log("userArranged(zone) frame=" + rectStr(frame));
        return;
    }

    if (userHandWithin(gatedDragWindow())) {
        const double ov = OstrelGeo::overlapFraction(frame, *target);
        if (ov < maximizeReclaim) {
            // The user put the window at a frame of their own: it becomes its custom placement.
            state.userMaximized = false;
            state.rememberedTarget = frame;
            state.lastTargetFrame = *target;
            state.bestFitFrame = frame;
            state.resistCount = 0;
            if (!state.userPositioned) {
                const std::string title = AX::string(e.window, "AXTitle").value_or("");
                const auto key = placementKey(e.bid, e.windowCount, title);
                const auto display = screens.owningDisplayAX(frame);
                const auto rel = display ? PlacementStore::relative(frame, display->vfAX) : std::nullopt;
                if (key && display && rel) {
                    PlacementRecord record;
                    record.displayUUID = display->uuid;
                    record.rel = *rel;
                    record.updatedAt = secondsSinceReferenceDate(clock.wallClock());
                    placements.put(*key, record);
                }
            }
            diag.log("remember(custom) frame=" + rectStr(frame));
            if (noCustomPlacement) tracker.trackEvent("placement_remembered");
            return;
        }
        // Dragged back to nearly fill the display.
        if (!noCustomPlacement) forgetStoredPlacement(e);
        state.rememberedTarget.reset();
        state.userPositioned = false;
        if (e.topCenter) {
            // Not moved now; the next call places it by its remaining flags.
            diag.log("untop frame=" + rectStr(frame));
            return;
        }
        diag.log("reclaim\u2192max frame=" + rectStr(frame));
        applyMaximize(e.window, *target, state, e.bid, false);
        return;
    }

    // No hand of the user's: the window drifted and goes back.
    if (noCustomPlacement) {
        applyMaximize(e.window, *target, state, e.bid, false, true);
    } else {
        applyMaximize(e.window, effective, state, e.bid, true, true);
    }
}

}  // namespace ostrel
