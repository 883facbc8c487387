// Whether the user holds or recently pressed or dragged the left mouse button, and whether
// they typed a moment ago. Handlers run on the main thread; queries from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/InputEvents.h"

namespace ostrel {

class DragMonitor {
public:
    DragMonitor(InputEvents& input, Clock& clock);
    ~DragMonitor();
    DragMonitor(const DragMonitor&) = delete;
    DragMonitor& operator=(const DragMonitor&) = delete;

    // Installs three global then three local monitors: left down, left up, left dragged.
    void start();

    bool isMouseDown();
    // True when the last press or drag is at most `within` seconds old (equality counts).
    bool recentlyDragged(double within = 1.2);
    // True when the last key press anywhere is at most `within` seconds old.
    bool recentlyKeyed(double within = 2.0);

private:
    // The button state, shared with the handlers so that a handler that outlives the monitor
    // finds it gone and does nothing.
    struct State {
        explicit State(Clock& clock) : clock(clock) {}
        Clock& clock;
        std::mutex lock;
        bool _mouseDown = false;
        double _lastDragAt = 0;  // uptime seconds
    };

    static void pressOrDrag(State& state);
    static void release(State& state);

    InputEvents& input;
    std::shared_ptr<State> state;
    std::vector<MonitorToken> monitors;
};

}  // namespace ostrel
