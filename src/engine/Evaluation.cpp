// Window evaluation: classifies a window seen for the first time, keeps the bookkeeping of known
// windows, re-adopts remembered placements after a display change, and dispatches by disposition.
#include <algorithm>
#include <cmath>
#include <memory>

#include "access/DragMonitor.h"
#include "diagnostics/DiagnosticLog.h"
#include "diagnostics/EventTracker.h"
#include "engine/BuiltInLists.h"
#include "engine/LogText.h"
#include "engine/MaximizeEngine.h"
#include "geometry/DisplayClass.h"
#include "geometry/OstrelGeo.h"
#include "geometry/ScreenCache.h"
#include "platform/Clock.h"

namespace ostrel {

void MaximizeEngine::evaluate(const WindowSubject& w, const EvaluationContext& context) {
    const auto& frame = w.facts.frame;
    if (!frame) return;  // unreadable this time: no state is created or changed
    if (w.earlierBid) cellSnap.adoptEarlier(w.bid, *w.earlierBid);

    const double now = clock.uptime();
    if (context.button == ButtonState::down) {
        buttonSeenDown = true;
    } else if (buttonSeenDown) {
        buttonSeenDown = false;
        buttonReleaseSeenAt = now;
    }
    const DisplayClass displayClass = screens.owningClassAX(*frame).value_or(DisplayClass::builtInSmall);
    const bool topCenter = context.centring == Centring::topCenter;
    const bool focusSizing =
        context.centring == Centring::focusOnLargeDisplay && displayClass != DisplayClass::builtInSmall;
    const bool centredMode = topCenter || focusSizing;
    // Top-centre placement wins over focus sizing when both apply.
    const CenterKind centerKind = topCenter ? CenterKind::utility : CenterKind::focus;
    const Evaluation e{w.window,  w.facts, w.bid, w.earlierBid, w.windowCount,
                       topCenter, *frame,  now,   centredMode,  centerKind};
    const WindowKey& key = w.key;

    const auto found = states.find(key);
    if (found == states.end()) {
        firstSight(e, key, context.start, context.gate, rawValue(displayClass));
        return;
    }
    // Held for the whole call: nothing below may drop the record while it is in use.
    const std::shared_ptr<ManagedState> held = found->second;
    ManagedState& state = *held;

    state.stableTicks =
        OstrelGeo::approxEqual(*frame, state.lastFrame, tuning.driftEpsilon) ? state.stableTicks + 1 : 0;
    state.lastFrame = *frame;

    // While the displays settle, known windows are only observed.
    if (now < reconfiguringUntil) return;

    if (state.needsStoreReadopt) {
        state.needsStoreReadopt = false;
        if (centredMode && !state.userMaximized && !state.userPositioned) {
            // Absent when nothing is stored for the new displays: back to the default size.
            state.topCenterSize = recall.restoredTopCenterSize(e.name());
            state.rememberedTarget.reset();
        } else if (auto restored = recall.restoredPlacement(e.name())) {
            state.rememberedTarget = *restored;
            diag.log("readopt(config) frame=" + LogText::rect(*restored));
        } else {
            state.rememberedTarget.reset();
            state.userPositioned = false;
        }
    }
    // Taken after the re-adoption: a centred window whose respected position was just dropped is
    // centred again at once rather than being held at the maximize target for a while.
    const bool centredAndFree = centredMode && !state.userMaximized && !state.userPositioned;

    // Known windows change only once the button is up and the frame has stood still for a tick.
    const bool gateOpen =
        context.gate == Gate::forced || (context.button == ButtonState::up && state.stableTicks > 0);

    switch (state.disposition) {
        case Disposition::userArranged:
            if (gateOpen) reengage(e, state);
            return;
        case Disposition::cannotFill:
            releaseCannotFill(e, state);
            return;
        case Disposition::managed:
            if (!gateOpen) return;
            if (centredMode && !state.userMaximized && recogniseUserMaximize(e, state)) return;
            if (centredAndFree) {
                maintainCentred(e, state);
            } else {
                maintainMaximize(e, state);
            }
            return;
    }
}

void MaximizeEngine::firstSight(const Evaluation& e, const WindowKey& key, PassStart start, Gate gate,
                                const std::string& displayClassRaw) {
    auto created = std::make_shared<ManagedState>();
    created->lastFrame = e.frame;
    states.emplace(key, created);
    ManagedState& state = *created;
    const Rect& frame = e.frame;
    const bool settling = e.now < reconfiguringUntil;

    const auto target = screens.maximizeTargetAX(frame);
    if (!target) {
        state.disposition = Disposition::userArranged;
        return;
    }
    if (OstrelGeo::isAtSnapZone(frame, *target, tuning.zonePosTol, tuning.zoneSizeTol)) {
        state.disposition = Disposition::userArranged;
        state.lastTargetFrame = *target;
        diag.log("userArranged(zone,new) frame=" + LogText::rect(frame));
        return;
    }

    if (e.centredMode) {
        state.disposition = Disposition::managed;
        state.rememberedTarget.reset();
        if (auto size = recall.restoredTopCenterSize(e.name())) {
            state.topCenterSize = *size;
            diag.log("restore(topcenter) size=" + LogText::size(size->width, size->height));
        }
        if (!settling) {
            const auto centred = centredTarget(e, state);
            if (centred && !OstrelGeo::approxEqual(frame, *centred, tuning.driftEpsilon)) {
                applyMaximize(e, *centred, state, WriteAim::placement);
            }
        }
        if (e.centerKind == CenterKind::focus)
            tracker.trackEvent("focus_sized", {{"display_class", displayClassRaw}});
        return;
    }

    if (auto restored = recall.restoredPlacement(e.name())) {
        state.disposition = Disposition::managed;
        state.rememberedTarget = *restored;
        state.lastTargetFrame = *target;
        state.bestFitFrame = *restored;
        if (!settling && !OstrelGeo::approxEqual(frame, *restored, tuning.driftEpsilon)) {
            applyMaximize(e, *restored, state, WriteAim::placement);
        }
        diag.log("restore(persisted) frame=" + LogText::rect(*restored));
        return;
    }

    if (OstrelGeo::approxEqual(frame, *target, tuning.driftEpsilon)) {  // already maximized
        state.disposition = Disposition::managed;
        state.lastTargetFrame = *target;
        state.bestFitFrame = frame;
        return;
    }
    if (cellSnap.contains(e.bid, e.earlierBid) &&
        OstrelGeo::isAcceptableCellFit(frame, *target, tuning.cellFitPosTol, tuning.cellGapMax)) {
        state.disposition = Disposition::managed;
        state.lastTargetFrame = *target;
        state.bestFitFrame = frame;
        rememberBestFit(frame, e.bid, *target);
        return;
    }
    if (start == PassStart::first && !maximizeExistingOnStartup && gate == Gate::stability) {
        // The window was there before the engine started and is left where it is: as the user's
        // arrangement, or, when it nearly fills the display, as managed at the frame it already has.
        // Either way it stays there until it is moved or resized.
        if (OstrelGeo::overlapFraction(frame, *target) < tuning.overlapKeep) {
            state.disposition = Disposition::userArranged;
            state.startupFrame = frame;
        } else {
            state.disposition = Disposition::managed;
            state.lastTargetFrame = *target;
            state.bestFitFrame = frame;
        }
        return;
    }
    state.disposition = Disposition::managed;
    if (!settling) applyMaximize(e, *target, state, WriteAim::target);
}

void MaximizeEngine::reengage(const Evaluation& e, ManagedState& state) {
    const auto target = screens.maximizeTargetAX(e.frame);
    if (!target) return;
    if (OstrelGeo::isAtSnapZone(e.frame, *target, tuning.zonePosTol, tuning.zoneSizeTol)) return;
    // A window left alone at start comes back only once it has been moved or resized.
    if (state.startupFrame && OstrelGeo::approxEqual(e.frame, *state.startupFrame, tuning.driftEpsilon))
        return;
    const double ov = OstrelGeo::overlapFraction(e.frame, *target);
    if (ov < tuning.reengageOverlap) return;
    state.disposition = Disposition::managed;
    state.startupFrame.reset();
    diag.log("re-engage frame=" + LogText::rect(e.frame) + " ov=" + LogText::fixed1(ov * 100) + "%");
    applyMaximize(e, *target, state, WriteAim::target);
}

void MaximizeEngine::releaseCannotFill(const Evaluation& e, ManagedState& state) {
    if (!state.recordedSize) return;
    const bool resized = std::abs(e.frame.width() - state.recordedSize->width) > tuning.releaseSizeChange ||
                         std::abs(e.frame.height() - state.recordedSize->height) > tuning.releaseSizeChange;
    // Only a resize by the user's own hand releases the window; the next call maintains it.
    if (resized && dragMonitor.recentlyDragged(handLookBack(tuning.releaseDragWindow))) {
        state.disposition = Disposition::managed;
        state.resistCount = 0;
        state.recordedSize.reset();
    }
}

std::optional<Rect> MaximizeEngine::centredTarget(const Evaluation& e, const ManagedState& state) {
    const bool sizeFixed = !e.facts.resizable;
    const auto display = screens.owningDisplayAX(e.frame);
    if (!display) return std::nullopt;
    Size size;
    if (state.topCenterSize) {
        size = *state.topCenterSize;
    } else {
        const double cap = BuiltInLists::wideFocusApps().count(e.bid) != 0 ? tuning.focusWidthWide
                                                                           : tuning.focusWidthDefault;
        size = OstrelGeo::centerDefaultSize(sizeFixed, e.centerKind == CenterKind::focus,
                                            Size{e.frame.width(), e.frame.height()}, display->vfAX,
                                            tuning.topCenterFillW, tuning.topCenterFillH, cap,
                                            tuning.focusMaxFraction, tuning.focusFillH);
    }
    // With a fixed size the cache only limits the size to the visible frame and places it.
    return screens.smartPlaceTargetAX(Rect(Point{e.frame.minX(), e.frame.minY()}, size), true,
                                      tuning.topCenterInset, tuning.topCenterFillW, tuning.topCenterFillH);
}

double MaximizeEngine::handLookBack(double seconds) {
    return std::min(seconds, clock.uptime() - handIgnoredBefore);
}

bool MaximizeEngine::userHandWithin(double seconds) {
    const double lookBack = handLookBack(seconds);
    if (lookBack < 0) return false;
    if (dragMonitor.recentlyDragged(lookBack)) return true;
    return buttonReleaseSeenAt && clock.uptime() - *buttonReleaseSeenAt <= lookBack;
}

bool MaximizeEngine::refusesAgain(const Evaluation& e, ManagedState& state, const Rect& aim) {
    if (state.resistCount == 0 || !state.bestFitFrame || !state.lastTargetFrame) return false;
    if (!OstrelGeo::approxEqual(aim, *state.lastTargetFrame, tuning.driftEpsilon)) return false;
    if (!OstrelGeo::approxEqual(e.frame, *state.bestFitFrame, tuning.bestFitEpsilon)) return false;
    ++state.resistCount;
    if (state.resistCount >= tuning.resistLimit) {
        state.disposition = Disposition::cannotFill;
        state.recordedSize = Size{e.frame.width(), e.frame.height()};
        probeCannotFill(e.window, e.frame, "resist");
    }
    return true;
}

bool MaximizeEngine::isSettledFit(const Evaluation& e, ManagedState& state, const Rect& aim) {
    if (cellSnap.contains(e.bid, e.earlierBid) &&
        OstrelGeo::isAcceptableCellFit(e.frame, aim, tuning.cellFitPosTol, tuning.cellGapMax)) {
        state.lastTargetFrame = aim;
        state.bestFitFrame = e.frame;
        state.resistCount = 0;
        rememberBestFit(e.frame, e.bid, aim);
        return true;
    }
    // Where it settled last time for this same aim: as close as the application goes. A write
    // that did not hold (resistCount above 0) is tried again until the resist rule gives up.
    return state.resistCount == 0 && state.bestFitFrame && state.lastTargetFrame &&
           OstrelGeo::approxEqual(aim, *state.lastTargetFrame, tuning.driftEpsilon) &&
           OstrelGeo::approxEqual(e.frame, *state.bestFitFrame, tuning.bestFitEpsilon);
}

bool MaximizeEngine::isOwnRecentWrite(const ManagedState& state, const Rect& frame) {
    return state.expectedFrame && clock.uptime() - state.expectedFrameStamp <= tuning.selfWriteWindow &&
           OstrelGeo::approxEqual(frame, *state.expectedFrame, tuning.bestFitEpsilon);
}

}  // namespace ostrel
