// In-memory event tracker for tests.
#include "support/RecordingEventTracker.h"

namespace ostrel {

// Appends events to a vector in the order they arrive and answers queries from it; each query
// copies or counts under the mutex, so a result stays valid after later events or clear().
void RecordingEventTracker::trackEvent(const std::string& name, const EventProps& props) {
    std::lock_guard lock(mutex);
    _events.push_back({name, props});
}

std::vector<RecordedEvent> RecordingEventTracker::events() const {
    std::lock_guard lock(mutex);
    return _events;
}

std::vector<std::string> RecordingEventTracker::names() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> result;
    result.reserve(_events.size());
    for (const auto& e : _events) result.push_back(e.name);
    return result;
}

std::size_t RecordingEventTracker::count(std::string_view name) const {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& e : _events) {
        if (e.name == name) ++n;
    }
    return n;
}

std::optional<RecordedEvent> RecordingEventTracker::last(std::string_view name) const {
    std::lock_guard lock(mutex);
    // Walks from the newest event back, so the first match is the latest one: after a, b, a,
    // asking for a gives the third event.
    for (auto it = _events.rbegin(); it != _events.rend(); ++it) {
        if (it->name == name) return *it;
    }
    return std::nullopt;
}

void RecordingEventTracker::clear() {
    std::lock_guard lock(mutex);
    _events.clear();
}

}  // namespace ostrel
