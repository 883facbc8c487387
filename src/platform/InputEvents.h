// Global and local input monitors and the time since the last key press.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace ostrel {

enum class InputEventType { leftMouseDown, leftMouseUp, leftMouseDragged, mouseMoved };

using MonitorToken = std::uint64_t;

class InputEvents {
public:
    virtual ~InputEvents() = default;

    // Events sent to other applications. The handler runs on the main thread. Nothing when
    // the monitor could not be installed.
    virtual std::optional<MonitorToken> addGlobalMonitor(InputEventType type,
                                                         std::function<void()> handler) = 0;
    // Events sent to this program's own surfaces (its menu). Runs on the main thread.
    virtual std::optional<MonitorToken> addLocalMonitor(InputEventType type,
                                                        std::function<void()> handler) = 0;
    virtual void removeMonitor(MonitorToken token) = 0;
    // Seconds since the last key press anywhere on the desktop.
    virtual double secondsSinceLastKeyDown() = 0;
};

}  // namespace ostrel
