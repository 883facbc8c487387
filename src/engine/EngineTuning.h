// Every number the engine judges windows by: tolerances, limits, look-backs and timings. Handed
// to the engine at construction; the defaults are the values the program runs with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

struct EngineTuning {
    // --- Timing of the passes. ---
    double interval = 0.75;           // between two timer ticks
    double firstTickDelay = 0.3;      // from start() to the first tick
    double promptTickSpacing = 0.05;  // least time between the starts of two prompt ticks
    double reconfigureSettle = 1.2;   // observe-only time after a display reconfiguration

    // --- Frame comparisons, in points. ---
    double driftEpsilon = 2;        // a frame within this of another has not moved
    double bestFitEpsilon = 4;      // a frame within this of a remembered fit is that fit
    double cellFitPosTol = 4;       // an origin within this of the target's is at the target
    double cellGapMax = 48;         // a cell fit leaves at most this much of the target uncovered
    double zonePosTol = 30;         // snap zones: position tolerance
    double zoneSizeTol = 44;        // snap zones: size tolerance
    double overshootSlack = 1;      // a window larger than its target by more overshoots
    double releaseSizeChange = 40;  // a cannot-fill window resized by more is released
    double keptSmallerMargin = 40;  // a window dragged out of a maximize this much smaller keeps its size

    // --- Fractions of a target or a display. ---
    double overlapKeep = 0.92;           // a write that covers this much of the target held
    double reengageOverlap = 0.6;        // an arranged window dragged over this much is managed again
    double maximizeReclaim = 0.9;        // a window dragged over this much goes back to the maximize
    double maximizeFillFraction = 0.94;  // a window this large in both directions fills the display

    // --- Centred placement. ---
    double topCenterInset = 2;
    double topCenterSizeTol = 6;  // a centred window changed by more was resized by the user
    double topCenterFillW = 0.62;
    double topCenterFillH = 0.8;
    double focusWidthDefault = 1280;
    double focusWidthWide = 1760;
    double focusMaxFraction = 0.9;
    double focusFillH = 0.88;

    // --- Giving up and fights. ---
    std::int64_t resistLimit = 3;        // writes that did not hold before a window is given up
    std::int64_t oscillationLimit = 6;   // writes in the look-back that make a fight
    double oscillationMinHorizon = 5.0;  // the fight look-back is at least this long
    int maxCorrectionPasses = 4;         // asks for less for a window that overshoots

    // --- The user's hand. ---
    double selfWriteWindow = 1.8;         // the engine's own write is left standing this long
    double releaseDragWindow = 1.2;       // a resize this soon after a drag is the user's
    double userMaximizeWindow = 2.0;      // a fill this soon after a drag or key is the user's maximize
    double userMaximizeDragWindow = 2.0;  // a maximized centred window dragged this soon goes back
    double gatedDragMargin = 0.5;         // look-back margin for a late tick behind the gate

    // --- Learned cell-snap applications: any X client can name itself, so the list is bounded. ---
    std::size_t learnedCellSnapLimit = 64;
    std::size_t learnedCellSnapIdMax = 256;
};

}  // namespace ostrel
