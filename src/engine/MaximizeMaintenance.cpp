// Maximize maintenance: keeps a managed window at its maximize target or its custom placement,
// accepts the closest fit an application allows, and reads the user's hand in what changed.
#include "access/DragMonitor.h"
#include "diagnostics/DiagnosticLog.h"
#include "diagnostics/EventTracker.h"
#include "engine/LogText.h"
#include "engine/MaximizeEngine.h"
#include "geometry/OstrelGeo.h"
#include "geometry/ScreenCache.h"
#include "platform/Clock.h"

namespace ostrel {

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
            diag.log("retire(offscreen) frame=" + LogText::rect(*state.rememberedTarget));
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
    if (state.userMaximized && userHandWithin(tuning.userMaximizeDragWindow) &&
        !OstrelGeo::approxEqual(frame, *target, tuning.driftEpsilon) &&
        !OstrelGeo::isAtSnapZone(frame, *target, tuning.zonePosTol, tuning.zoneSizeTol)) {
        state.userMaximized = false;
        recall.forget(e.name());
        const bool keptSmaller = frame.width() < target->width() - tuning.keptSmallerMargin ||
                                 frame.height() < target->height() - tuning.keptSmallerMargin;
        if (keptSmaller) {
            state.topCenterSize = Size{frame.width(), frame.height()};
        } else {
            state.topCenterSize.reset();
        }
        state.rememberedTarget.reset();
        if (auto centred = centredTarget(e, state)) applyMaximize(e, *centred, state, WriteAim::placement);
        diag.log("revert(user-maximize) frame=" + LogText::rect(frame) +
                 " keptSmaller=" + (keptSmaller ? "true" : "false"));
        return;
    }

    if (OstrelGeo::approxEqual(frame, effective, tuning.driftEpsilon)) {
        state.lastTargetFrame = *target;
        state.bestFitFrame = frame;
        state.resistCount = 0;
        return;
    }

    // Near fits, of the maximize target and of a custom placement alike.
    if (isSettledFit(e, state, effective)) return;
    if (refusesAgain(e, state, effective)) return;

    if (OstrelGeo::isAtSnapZone(frame, *target, tuning.zonePosTol, tuning.zoneSizeTol)) {
        if (!noCustomPlacement || state.userMaximized) recall.forget(e.name());
        state.userMaximized = false;
        state.userPositioned = false;
        state.rememberedTarget.reset();
        state.disposition = Disposition::userArranged;
        state.lastTargetFrame = *target;
        diag.log("userArranged(zone) frame=" + LogText::rect(frame));
        return;
    }

    if (userHandWithin(gatedDragWindow())) {
        const double ov = OstrelGeo::overlapFraction(frame, *target);
        if (ov < tuning.maximizeReclaim) {
            // The user put the window at a frame of their own: it becomes its custom placement.
            state.userMaximized = false;
            state.rememberedTarget = frame;
            state.lastTargetFrame = *target;
            state.bestFitFrame = frame;
            state.resistCount = 0;
            if (!state.userPositioned) recall.rememberCustom(e.name(), frame);
            diag.log("remember(custom) frame=" + LogText::rect(frame));
            if (noCustomPlacement) tracker.trackEvent("placement_remembered");
            return;
        }
        // Dragged back to nearly fill the display.
        if (!noCustomPlacement) recall.forget(e.name());
        state.rememberedTarget.reset();
        state.userPositioned = false;
        if (e.topCenter) {
            // Not moved now; the next call places it by its remaining flags.
            diag.log("untop frame=" + LogText::rect(frame));
            return;
        }
        diag.log("reclaim\u2192max frame=" + LogText::rect(frame));
        applyMaximize(e, *target, state, WriteAim::target);
        return;
    }

    // No hand of the user's: the window drifted and goes back.
    if (noCustomPlacement) {
        applyMaximize(e, *target, state, WriteAim::target, WriteCause::drift);
    } else {
        applyMaximize(e, effective, state, WriteAim::placement, WriteCause::drift);
    }
}

}  // namespace ostrel
