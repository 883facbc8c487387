// Usage events as the logic posts them. `Analytics` sends them; tests record them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace ostrel {

// A property value: written as a bare JSON string, integer, number or Boolean.
using EventPropValue = std::variant<std::string, bool, std::int64_t, double>;
using EventProps = std::map<std::string, EventPropValue>;

class EventTracker {
public:
    virtual ~EventTracker() = default;
    // May be called from any thread; never blocks on input or output.
    virtual void trackEvent(const std::string& name, const EventProps& props = {}) = 0;
};

}  // namespace ostrel
