// The two small enumerations the engine's per-window decisions are expressed in.
#pragma once

namespace ostrel {

// What the engine currently does with a window.
enum class Disposition {
    managed,       // held at its target (maximized, focus size, top-centre or a remembered placement)
    userArranged,  // arranged by the user (snap zone, tile, own frame); left where it is
    cannotFill,    // did not take the target; left alone until the user clearly resizes it
};

// Which kind of centred placement a window in centred mode gets.
enum class CenterKind {
    utility,  // near the top of the display at a smaller size
    focus,    // at the focus width on a large display
};

}  // namespace ostrel
