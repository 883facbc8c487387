// An event tracker that keeps the events it is given, for tests to inspect.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/EventTracker.h"

namespace ostrel {

struct RecordedEvent {
    std::string name;
    EventProps props;
};

class RecordingEventTracker : public EventTracker {
public:
    void trackEvent(const std::string& name, const EventProps& props = {}) override;

    std::vector<RecordedEvent> events() const;
    std::vector<std::string> names() const;
    std::size_t count(std::string_view name) const;
    // The most recent event of that name.
    std::optional<RecordedEvent> last(std::string_view name) const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<RecordedEvent> _events;
};

}  // namespace ostrel
