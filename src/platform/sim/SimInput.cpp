// Monitor registration in the world's monitor table.
#include "platform/sim/SimInput.h"

#include <memory>

namespace ostrel {

// Keeps input monitors in the world's table, where SimDesktop finds them by type and local flag
// when it plays an event.
std::optional<MonitorToken> SimInput::addMonitor(InputEventType type, bool local,
                                                 std::function<void()> handler) {
    std::lock_guard lock(world.mutex);
    // Refusing an empty handler here lets runMonitors call what it finds without a check.
    if (!world.monitorsAvailable || !handler) return std::nullopt;
    const MonitorToken token = world.nextToken++;
    world.monitors.push_back(
        SimMonitor{token, type, local, std::make_shared<const std::function<void()>>(std::move(handler))});
    return token;
}

std::optional<MonitorToken> SimInput::addGlobalMonitor(InputEventType type, std::function<void()> handler) {
    return addMonitor(type, false, std::move(handler));
}

std::optional<MonitorToken> SimInput::addLocalMonitor(InputEventType type, std::function<void()> handler) {
    return addMonitor(type, true, std::move(handler));
}

// An unknown token removes nothing. A handler may remove its own monitor, since it runs outside
// the lock.
void SimInput::removeMonitor(MonitorToken token) {
    std::lock_guard lock(world.mutex);
    std::erase_if(world.monitors, [token](const SimMonitor& m) { return m.token == token; });
}

// A key pressed at uptime 5 and asked about at 7.5 gives 2.5.
double SimInput::secondsSinceLastKeyDown() {
    std::lock_guard lock(world.mutex);
    const double now = world.clock.uptime();
    // With no key pressed yet, the time since "boot" (uptime zero).
    return world.lastKeyDown ? now - *world.lastKeyDown : now;
}

}  // namespace ostrel
