// The simulated desktop's model, shared by the views that realise the platform interfaces over
// it and by the scripting facade (SimDesktop): applications, windows with their behaviours,
// displays, pointer, input monitors, and the call counters. Every field is read and changed
// with `mutex` held, and the helpers below expect it held. Handlers (monitors, the display
// change handler) are copied out under the lock and run outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Rect.h"
#include "platform/Clock.h"
#include "platform/DisplayProvider.h"
#include "platform/InputEvents.h"
#include "platform/Workspace.h"
#include "platform/sim/SimBehaviour.h"
#include "platform/sim/SimDescriptions.h"

namespace ostrel {

struct SimWindowRecord {
    SimWindowId id = 0;
    std::int32_t pid = 0;
    SimWindow spec;  // spec.frame is where the window is now
    SimFight fight;  // fight.home is where a fighting window returns to
    bool gone = false;
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::vector<SimWrite> writeLog;
    SimOverrides overrides;
};

struct SimAppRecord {
    SimApp app;
    std::vector<SimWindowId> windows;  // live windows, in the application's order
    SimOverrides overrides;
};

struct SimMonitor {
    MonitorToken token = 0;
    InputEventType type = InputEventType::leftMouseDown;
    bool local = false;
    std::shared_ptr<const std::function<void()>> handler;
};

struct SimWorld {
    explicit SimWorld(Clock& clock) : clock(clock) {}

    // --- Windows (mutex held) -------------------------------------------------------------
    // Frontmost in the stacking order, last in its application's list; an unknown pid comes
    // with a bare running application.
    SimWindowId addWindow(std::int32_t pid, SimWindow window);
    SimWindowRecord* anyWindow(SimWindowId id);  // gone or not
    const SimWindowRecord* anyWindow(SimWindowId id) const;
    SimWindowRecord* liveWindow(SimWindowId id);
    // Counts a call naming the window against its behaviours and applies a fight that is due;
    // false when the window is gone (or goes now).
    bool answerCall(SimWindowRecord& window);
    void settle(SimWindowRecord& window);
    // The window is closed: it leaves the window list and its application's windows.
    void vanish(SimWindowRecord& window);

    // --- Applications (mutex held) --------------------------------------------------------
    // Returns the pid (the given one or the next free one from nextPID). A pid already known
    // is the same process described anew: its windows stay.
    std::int32_t addApp(SimApp app);
    // The process ends: it leaves the running list and its windows are gone.
    void quitApp(std::int32_t pid);
    // The application of this pid while it runs, else nothing.
    const SimAppRecord* runningApp(std::int32_t pid) const;
    RunningApplication running(const SimAppRecord& record) const;

    // --- Displays (mutex held) ------------------------------------------------------------
    // From display space (y up from the primary's bottom) to the accessibility space (y down
    // from the primary's top).
    Rect toAX(const Rect& displaySpace) const;
    ScreenInfo screenInfo(const SimDisplay& display) const;
    const SimDisplay* displayByNumber(std::uint32_t number) const;
    // Gives a display without a number the next free one (none for a noNumber display).
    void assignNumber(SimDisplay& display) const;

    Clock& clock;
    mutable std::mutex mutex;

    std::vector<SimDisplay> displays;
    std::optional<std::size_t> mainScreenIndex = 0;
    Point pointer;
    std::function<void()> changeHandler;

    std::vector<std::int32_t> appOrder;
    std::unordered_map<std::int32_t, std::unique_ptr<SimAppRecord>> apps;
    std::int32_t nextPID = 100;
    std::optional<std::int32_t> frontmost;
    bool openURLResult = true;
    std::vector<std::string> opened;

    std::unordered_map<SimWindowId, std::unique_ptr<SimWindowRecord>> windows;
    std::vector<SimWindowId> stacking;  // front to back, live windows only
    SimWindowId nextWindow = 1;
    bool recordingWrites = true;
    bool windowListAvailable = true;

    std::vector<SimMonitor> monitors;
    MonitorToken nextToken = 1;
    bool monitorsAvailable = true;
    std::optional<double> lastKeyDown;

    bool trusted = true;
    std::optional<std::string> tilingManagerName;

    std::uint64_t reads = 0;      // every attribute read, application elements too
    std::uint64_t writes = 0;     // every attribute write
    std::uint64_t listCalls = 0;  // every window-list request
    float timeout = 0;
    double waited = 0;  // seconds writes to windows that never answer spent waiting
};

}  // namespace ostrel
