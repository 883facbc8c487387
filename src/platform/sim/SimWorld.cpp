// The model's shared helpers: finding records, answering a call, closing a window, converting
// display frames.
#include "platform/sim/SimWorld.h"

#include <algorithm>

namespace ostrel {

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
    if (!answersCall(w.spec.disappearsAfterCalls)) {
        vanish(w);
        return false;
    }
    settle(w);
    return true;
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
        if (other.number && *other.number >= next) next = *other.number + 1;
    }
    d.number = next;
}

}  // namespace ostrel
