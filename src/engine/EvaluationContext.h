// What a window's judgement is told besides the window itself: how the tick handles it and the
// circumstances of the pass, each as the few cases it can be.
#pragma once

namespace ostrel {

// Whether the window is placed centred instead of maximized.
enum class Centring {
    none,                // maximized
    topCenter,           // near the top at a smaller size, whatever the display
    focusOnLargeDisplay  // at the focus width, when its display is not a small built-in one
};

// The mouse button as the pass found it.
enum class ButtonState { up, down };

// Whether this is the engine's first pass since it started (windows found then existed before).
enum class PassStart { first, later };

// Whether known windows wait for the stability gate (button up, frame still for a tick) or are
// judged at once (the out-of-turn passes the user asked for).
enum class Gate { stability, forced };

struct EvaluationContext {
    Centring centring = Centring::none;
    ButtonState button = ButtonState::up;
    PassStart start = PassStart::later;
    Gate gate = Gate::stability;
};

}  // namespace ostrel
