// Left-button monitors and the activity queries built on them.
#include "access/DragMonitor.h"

#include <functional>
#include <optional>
#include <utility>

namespace ostrel {

// Handlers write the button state and queries read it under one mutex, in an object held by shared
// pointer. Nothing is observed until start registers the handlers; the destructor removes them by
// their tokens.
DragMonitor::DragMonitor(InputEvents& input, Clock& clock)
    : input(input), state(std::make_shared<State>(clock)) {}

DragMonitor::~DragMonitor() {
    for (MonitorToken token : monitors) input.removeMonitor(token);
}

void DragMonitor::pressOrDrag(State& s) {
    // The clock is read before locking, so the mutex covers only the two fields.
    const double now = s.clock.uptime();
    std::lock_guard<std::mutex> guard(s.lock);
    s._mouseDown = true;
    s._lastDragAt = now;
}

void DragMonitor::release(State& s) {
    std::lock_guard<std::mutex> guard(s.lock);
    // The drag time stays: after a press at 10.0 and a release at 10.1, recentlyDragged() is still
    // true at 11.0.
    s._mouseDown = false;
}

void DragMonitor::start() {
    auto handler = [weak = std::weak_ptr<State>(state)](void (*action)(State&)) {
        return [weak, action] {
            // Locking the weak pointer keeps the state alive until the action returns.
            if (auto s = weak.lock()) action(*s);
        };
    };
    using Add = std::optional<MonitorToken> (InputEvents::*)(InputEventType, std::function<void()>);
    for (Add add : {Add(&InputEvents::addGlobalMonitor), Add(&InputEvents::addLocalMonitor)}) {
        const std::pair<InputEventType, void (*)(State&)> table[] = {
            {InputEventType::leftMouseDown, &DragMonitor::pressOrDrag},
            {InputEventType::leftMouseUp, &DragMonitor::release},
            {InputEventType::leftMouseDragged, &DragMonitor::pressOrDrag},
        };
        for (const auto& [type, action] : table) {
            // A refused registration is skipped and the others still go in; calling start twice
            // would register a second set.
            if (auto token = (input.*add)(type, handler(action))) monitors.push_back(*token);
        }
    }
}

bool DragMonitor::isMouseDown() {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->_mouseDown;
}

bool DragMonitor::recentlyDragged(double within) {
    const double now = state->clock.uptime();
    std::lock_guard<std::mutex> guard(state->lock);
    // A press stored after the clock was read makes the difference negative, which still counts as
    // recent.
    return now - state->_lastDragAt <= within;
}

bool DragMonitor::recentlyKeyed(double within) { return input.secondsSinceLastKeyDown() <= within; }

}  // namespace ostrel
