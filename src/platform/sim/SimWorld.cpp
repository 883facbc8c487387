// The model's own operations: adding and ending applications and windows, finding records,
// answering a call, closing a window, converting display frames.
#include "platform/sim/SimWorld.h"

#include <algorithm>
#include <utility>

namespace ostrel {

// Keeps the tables of applications, windows and displays consistent with each other for callers
// that already hold the mutex. Window and application records stay in their maps after they end,
// marked gone or not running, so old ids still resolve. Closing goes through vanish, whether a
// call used up the window's answers or its application quit, and that is what keeps the stacking
// order and the application's list down to live windows.
SimWindowRecord* SimWorld::anyWindow(SimWindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

const SimWindowRecord* SimWorld::anyWindow(SimWindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

SimWindowRecord* SimWorld::liveWindow(SimWindowId id) {
    auto* w = anyWindow(id);
    return (w && !w->gone) ? w : nullptr;
}

void SimWorld::settle(SimWindowRecord& w) { settleFight(w.spec.frame, w.fight, clock.uptime()); }

void SimWorld::vanish(SimWindowRecord& w) {
    if (w.gone) return;
    w.gone = true;
    std::erase(stacking, w.id);
    auto app = apps.find(w.pid);
    if (app != apps.end()) std::erase(app->second->windows, w.id);
}

bool SimWorld::answerCall(SimWindowRecord& w) {
    if (w.gone) return false;
    // The call that finds no answers left closes the window and itself fails.
    if (!answersCall(w.spec.disappearsAfterCalls)) {
        vanish(w);
        return false;
    }
    settle(w);
    return true;
}

std::int32_t SimWorld::addApp(SimApp app) {
    if (app.pid == 0) {
        while (apps.count(nextPID)) ++nextPID;
        app.pid = nextPID++;
    }
    // Copied out first, because app is moved from below.
    const std::int32_t pid = app.pid;
    auto it = apps.find(pid);
    if (it != apps.end()) {
        it->second->app = std::move(app);  // the same process described anew; its windows stay
        return pid;
    }
    auto record = std::make_unique<SimAppRecord>();
    record->app = std::move(app);
    apps.emplace(pid, std::move(record));
    appOrder.push_back(pid);
    return pid;
}

void SimWorld::quitApp(std::int32_t pid) {
    auto it = apps.find(pid);
    if (it == apps.end()) return;
    it->second->app.running = false;
    // A copy, since vanish erases from the application's own list while the loop runs.
    const auto ids = it->second->windows;
    for (auto id : ids) {
        if (auto* w = anyWindow(id)) vanish(*w);
    }
    if (frontmost == pid) frontmost.reset();
}

SimWindowId SimWorld::addWindow(std::int32_t pid, SimWindow window) {
    auto record = std::make_unique<SimWindowRecord>();
    record->id = nextWindow++;
    record->pid = pid;
    // Must be read before window is moved into the spec.
    record->fight.home = window.frame;
    record->spec = std::move(window);
    const SimWindowId id = record->id;
    windows.emplace(id, std::move(record));
    stacking.insert(stacking.begin(), id);
    auto app = apps.find(pid);
    if (app == apps.end()) {
        // A window for an unknown process brings a bare running application with it.
        auto bare = std::make_unique<SimAppRecord>();
        bare->app.pid = pid;
        app = apps.emplace(pid, std::move(bare)).first;
        appOrder.push_back(pid);
    }
    app->second->windows.push_back(id);
    return id;
}

const SimAppRecord* SimWorld::runningApp(std::int32_t pid) const {
    auto it = apps.find(pid);
    if (it == apps.end() || !it->second->app.running) return nullptr;
    return it->second.get();
}

RunningApplication SimWorld::running(const SimAppRecord& record) const {
    RunningApplication r;
    r.pid = record.app.pid;
    r.activationPolicy = record.app.policy;
    r.bundleIdentifier = record.app.bundleID;
    r.localizedName = record.app.name;
    r.legacyIdentifier = record.app.legacyID;
    r.categories = record.app.categories;
    return r;
}

Rect SimWorld::toAX(const Rect& r) const {
    // The top edge of the first display is the axis. With that edge at 1080, a rectangle from y
    // 100 to 300 gets 1080 - 300 = 780 as its new y.
    const double axisY = displays.empty() ? 0.0 : displays.front().frame.maxY();
    return Rect(r.minX(), axisY - r.maxY(), r.width(), r.height());
}

ScreenInfo SimWorld::screenInfo(const SimDisplay& d) const {
    ScreenInfo info;
    info.frame = d.frame;
    info.visibleFrame = d.visibleFrame.value_or(d.frame);
    info.backingScaleFactor = d.scale;
    info.displayNumber = d.noNumber ? std::nullopt : d.number;
    return info;
}

const SimDisplay* SimWorld::displayByNumber(std::uint32_t number) const {
    for (const auto& d : displays) {
        if (!d.noNumber && d.number == number) return &d;
    }
    return nullptr;
}

void SimWorld::assignNumber(SimDisplay& d) const {
    if (d.noNumber) {
        d.number.reset();
        return;
    }
    if (d.number) return;
    std::uint32_t next = 1;
    for (const auto& other : displays) {
        // Ends one above the highest number in use and fills no gaps: displays numbered 2 and 5
        // give 6.
        if (other.number && *other.number >= next) next = *other.number + 1;
    }
    d.number = next;
}

}  // namespace ostrel
