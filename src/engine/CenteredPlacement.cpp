// Centred placement: recognises a user maximize of a centred window and keeps centred windows at
// their rectangle near the top of the display, respecting the user's resizes and moves.
#include <algorithm>
#include <cmath>

#include "access/DragMonitor.h"
#include "diagnostics/DiagnosticLog.h"
#include "diagnostics/EventTracker.h"
#include "engine/LogText.h"
#include "engine/MaximizeEngine.h"
#include "geometry/OstrelGeo.h"
#include "geometry/ScreenCache.h"
#include "platform/Clock.h"

namespace ostrel {

bool MaximizeEngine::recogniseUserMaximize(const Evaluation& e, ManagedState& state) {
    const Rect& frame = e.frame;
    if (isOwnRecentWrite(state, frame)) return false;
    const auto target = screens.maximizeTargetAX(frame);
    if (!target) return false;
    const auto fills = [&](double width, double height) {
        return width >= tuning.maximizeFillFraction * target->width() &&
               height >= tuning.maximizeFillFraction * target->height();
    };
    if (!fills(frame.width(), frame.height())) return false;
    const double keyLookBack = handLookBack(tuning.userMaximizeWindow);
    const bool usersHand = userHandWithin(tuning.userMaximizeWindow) ||
                           (e.topCenter && keyLookBack >= 0 && dragMonitor.recentlyKeyed(keyLookBack));
    if (!usersHand) return false;
    // A centred placement that fills the display by itself is no sign of the user's maximize.
    const auto centred = centredTarget(e, state);
    if (centred && fills(centred->width(), centred->height())) return false;

    state.userMaximized = true;
    state.userPositioned = false;
    state.topCenterSize.reset();
    state.rememberedTarget.reset();
    applyMaximize(e, *target, state, WriteAim::target);
    tracker.trackEvent("window_user_maximized");
    diag.log("user-maximized frame=" + LogText::rect(frame));
    return true;
}

void MaximizeEngine::maintainCentred(const Evaluation& e, ManagedState& state) {
    const Rect& frame = e.frame;
    state.rememberedTarget.reset();
    const auto centred = centredTarget(e, state);
    if (!centred) return;
    // The engine's own write, still standing: judged once the self-write window has passed.
    if (isOwnRecentWrite(state, frame)) return;
    const auto target = screens.maximizeTargetAX(frame);
    if (!target) return;

    if (OstrelGeo::isAtSnapZone(frame, *target, tuning.zonePosTol, tuning.zoneSizeTol)) {
        state.disposition = Disposition::userArranged;
        state.topCenterSize.reset();
        recall.forget(e.name());
        if (e.centerKind == CenterKind::focus) tracker.trackEvent("focus_snapped_away");
        diag.log("userArranged(zone,topcenter) frame=" + LogText::rect(frame));
        return;
    }

    if (OstrelGeo::approxEqual(frame, *centred, tuning.bestFitEpsilon)) {
        state.resistCount = 0;
        return;
    }
    if (isSettledFit(e, state, *centred)) return;
    if (refusesAgain(e, state, *centred)) return;

    if (userHandWithin(gatedDragWindow())) {
        const bool resized = std::abs(frame.width() - centred->width()) > tuning.topCenterSizeTol ||
                             std::abs(frame.height() - centred->height()) > tuning.topCenterSizeTol;
        if (resized) {
            // The user chose a new size: keep it, store it, and centre the window again.
            state.topCenterSize = Size{frame.width(), frame.height()};
            recall.rememberTopCenterSize(e.name(), frame);
            if (auto recentred = centredTarget(e, state))
                applyMaximize(e, *recentred, state, WriteAim::placement);
            diag.log("topcenter resize\u2192recenter " + LogText::size(frame.width(), frame.height()));
            return;
        }
        // Moved without a resize: the position is respected, in memory only.
        state.userPositioned = true;
        state.rememberedTarget = frame;
        state.lastTargetFrame = *target;
        state.bestFitFrame = frame;
        state.resistCount = 0;
        diag.log("topcenter move\u2192respect frame=" + LogText::rect(frame));
        return;
    }

    applyMaximize(e, *centred, state, WriteAim::placement, WriteCause::drift);
}

}  // namespace ostrel
