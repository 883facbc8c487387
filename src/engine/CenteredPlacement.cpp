// Centred placement: recognises a user maximize of a centred window and keeps centred windows at
// their rectangle near the top of the display, respecting the user's resizes and moves.
#include <algorithm>
#include <cmath>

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

// How long after a drag, or a key press for utility windows, a filled display counts as the
// user's maximize.
constexpr double kUserMaximizeWindow = 2.0;

}  // namespace

bool MaximizeEngine::recogniseUserMaximize(const Evaluation& e, ManagedState& state) {
    const Rect& frame = e.frame;
    if (isOwnRecentWrite(state, frame)) return false;
    const auto target = screens.maximizeTargetAX(frame);
    if (!target) return false;
    const auto fills = [&](double width, double height) {
        return width >= maximizeFillFraction * target->width() &&
               height >= maximizeFillFraction * target->height();
    };
    if (!fills(frame.width(), frame.height())) return false;
    const double keyLookBack = handLookBack(kUserMaximizeWindow);
    const bool usersHand = userHandWithin(kUserMaximizeWindow) ||
                           (e.topCenter && keyLookBack >= 0 && dragMonitor.recentlyKeyed(keyLookBack));
    if (!usersHand) return false;
    // A centred placement that fills the display by itself is no sign of the user's maximize.
    const auto centred = centredTarget(e, state);
    if (centred && fills(centred->width(), centred->height())) return false;

    state.userMaximized = true;
    state.userPositioned = false;
    state.topCenterSize.reset();
    state.rememberedTarget.reset();
    applyMaximize(e.window, *target, state, e.bid, false);
    tracker.trackEvent("window_user_maximized");
    diag.log("user-maximized frame=" + rectStr(frame));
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

    if (OstrelGeo::isAtSnapZone(frame, *target, zonePosTol, zoneSizeTol)) {
        state.disposition = Disposition::userArranged;
        state.topCenterSize.reset();
        forgetStoredPlacement(e);
        if (e.centerKind == CenterKind::focus) tracker.trackEvent("focus_snapped_away");
        diag.log("userArranged(zone,topcenter) frame=" + rectStr(frame));
        return;
    }

    if (OstrelGeo::approxEqual(frame, *centred, bestFitEpsilon)) {
        state.resistCount = 0;
        return;
    }
    if (isSettledFit(e, state, *centred)) return;
    if (refusesAgain(e, state, *centred)) return;

    if (userHandWithin(gatedDragWindow())) {
        const bool resized = std::abs(frame.width() - centred->width()) > topCenterSizeTol ||
                             std::abs(frame.height() - centred->height()) > topCenterSizeTol;
        if (resized) {
            // The user chose a new size: keep it, store it, and centre the window again.
            state.topCenterSize = Size{frame.width(), frame.height()};
            const std::string title = AX::string(e.window, "AXTitle").value_or("");
            const auto key = placementKey(e.bid, e.windowCount, title);
            const auto display = key ? screens.owningDisplayAX(frame) : std::nullopt;
            if (key && display) {
                const Rect& vf = display->vfAX;
                const Rect sized(vf.minX(), vf.minY(), std::min(frame.width(), vf.width()),
                                 std::min(frame.height(), vf.height()));
                if (auto rel = PlacementStore::relative(sized, vf)) {
                    PlacementRecord record;
                    record.displayUUID = display->uuid;
                    record.rel = *rel;
                    record.updatedAt = secondsSinceReferenceDate(clock.wallClock());
                    record.topCenter = true;
                    placements.put(*key, record);
                }
            }
            if (auto recentred = centredTarget(e, state))
                applyMaximize(e.window, *recentred, state, e.bid, true);
            diag.log("topcenter resize\u2192recenter " + fixed1(frame.width()) + "\u00D7" +
                     fixed1(frame.height()));
            return;
        }
        // Moved without a resize: the position is respected, in memory only.
        state.userPositioned = true;
        state.rememberedTarget = frame;
        state.lastTargetFrame = *target;
        state.bestFitFrame = frame;
        state.resistCount = 0;
        diag.log("topcenter move\u2192respect frame=" + rectStr(frame));
        return;
    }

    applyMaximize(e.window, *centred, state, e.bid, true, true);
}

}  // namespace ostrel
