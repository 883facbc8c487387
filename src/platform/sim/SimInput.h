// Input monitors and key timing over the simulated world. The events themselves come from
// SimDesktop's scripting (pressMouse, moveMouse, pressKey ...).
#pragma once

#include <functional>
#include <optional>

#include "platform/InputEvents.h"
#include "platform/sim/SimWorld.h"

namespace ostrel {

class SimInput : public InputEvents {
public:
    explicit SimInput(SimWorld& world) : world(world) {}

    // Nothing while monitors are unavailable (SimDesktop::setMonitorsAvailable) or for an empty
    // handler.
    std::optional<MonitorToken> addGlobalMonitor(InputEventType type, std::function<void()> handler) override;
    std::optional<MonitorToken> addLocalMonitor(InputEventType type, std::function<void()> handler) override;
    void removeMonitor(MonitorToken token) override;
    // By the world's clock; with no key pressed yet, the whole uptime.
    double secondsSinceLastKeyDown() override;

private:
    std::optional<MonitorToken> addMonitor(InputEventType type, bool local, std::function<void()> handler);

    SimWorld& world;
};

}  // namespace ostrel
