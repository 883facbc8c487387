// The engine's record of one window it handles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Rect.h"
#include "engine/Disposition.h"

namespace ostrel {

// One record per handled window, shared by the state table and mutated in place by the
// evaluation and frame application. Touched only on the engine queue; carries no lock.
// Rectangles are in the window-access space; times are uptime seconds.
class ManagedState {
public:
    Disposition disposition = Disposition::managed;
    // Frame read at the latest evaluation, or read back after the engine's latest write.
    Rect lastFrame;
    // Consecutive evaluations with the frame within driftEpsilon of lastFrame.
    std::int64_t stableTicks = 0;
    // Consecutive writes that left the target covered less than overlapKeep, or the window
    // elsewhere than the target's origin.
    std::int64_t resistCount = 0;
    // Uptimes of the engine's recent writes (the last 5 seconds), to catch a window that fights.
    std::vector<double> reassertStamps;
    // Uptimes of the writes since the latest one made for a reason other than putting a drifted
    // window back (a first placement, the user's hand, a re-evaluation): a fight that the
    // stability gate slows down shows as a long run of such writes.
    std::vector<double> reassertRun;
    // Target the engine last aimed at (written or adopted without a write).
    std::optional<Rect> lastTargetFrame;
    // Frame accepted as the best the window does for lastTargetFrame.
    std::optional<Rect> bestFitFrame;
    // Size when declared cannotFill; a clear user resize against it releases the window.
    std::optional<Size> recordedSize;
    // Frame held instead of the maximize target (a respected arrangement or restored placement).
    std::optional<Rect> rememberedTarget;
    // Size chosen or restored for centred handling.
    std::optional<Size> topCenterSize;
    // The user maximized a window the engine was centring.
    bool userMaximized = false;
    // The user moved a centred window; its position is respected.
    bool userPositioned = false;
    // Frame read back right after the engine's latest write, and when that write happened.
    std::optional<Rect> expectedFrame;
    double expectedFrameStamp = 0;
    // Set after a display reconfiguration settled: look the placement up in the store again.
    bool needsStoreReadopt = false;
    // Frame at which the first tick found an existing window and left it (when windows that exist
    // at start are not maximized); the window is not re-engaged before it has left this frame.
    std::optional<Rect> startupFrame;
};

}  // namespace ostrel
