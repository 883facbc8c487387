// Input events for tests: records the monitors installed, in order, and lets a test deliver
// events to them. Monitors may be refused, globally or all of them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/InputEvents.h"

namespace ostrel {

class RecordingInput : public InputEvents {
public:
    struct Monitor {
        bool global;
        InputEventType type;
        std::function<void()> handler;
    };
    std::map<MonitorToken, Monitor> monitors;
    std::vector<std::pair<bool, InputEventType>> installOrder;  // refused ones too
    std::vector<MonitorToken> removed;
    double sinceKey = 100;
    bool refuseGlobal = false;
    bool refuseAll = false;

    std::optional<MonitorToken> addGlobalMonitor(InputEventType type,
                                                 std::function<void()> handler) override {
        return add(true, type, std::move(handler));
    }
    std::optional<MonitorToken> addLocalMonitor(InputEventType type, std::function<void()> handler) override {
        return add(false, type, std::move(handler));
    }
    void removeMonitor(MonitorToken token) override {
        removed.push_back(token);
        monitors.erase(token);
    }
    double secondsSinceLastKeyDown() override { return sinceKey; }

    // Delivers an event to the monitors of one kind (global: sent to another application). A
    // handler may install or remove monitors meanwhile.
    void fire(InputEventType type, bool global = true) {
        const auto installed = monitors;
        for (const auto& [token, m] : installed)
            if (m.type == type && m.global == global) m.handler();
    }

private:
    std::optional<MonitorToken> add(bool global, InputEventType type, std::function<void()> handler) {
        installOrder.emplace_back(global, type);
        if (refuseAll || (global && refuseGlobal)) return std::nullopt;
        monitors[next] = Monitor{global, type, std::move(handler)};
        return next++;
    }

    MonitorToken next = 1;
};

}  // namespace ostrel
