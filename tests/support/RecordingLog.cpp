// In-memory diagnostic log for tests.
#include "support/RecordingLog.h"

namespace ostrel {

// Collects log lines in a vector that tests search by fragment or prefix, and counts resets apart
// from the lines; queries return copies or counts taken under the mutex.
void RecordingLog::log(std::string message) {
    std::lock_guard lock(mutex);
    _lines.push_back(std::move(message));
}

void RecordingLog::reset() {
    std::lock_guard lock(mutex);
    _lines.clear();
    ++_resets;
}

std::vector<std::string> RecordingLog::lines() const {
    std::lock_guard lock(mutex);
    return _lines;
}

std::vector<std::string> RecordingLog::linesContaining(std::string_view fragment) const {
    std::lock_guard lock(mutex);
    std::vector<std::string> found;
    for (const auto& line : _lines) {
        if (line.find(fragment) != std::string::npos) found.push_back(line);
    }
    return found;
}

// Takes no lock itself: count() locks the mutex, and one thread must not lock a std::mutex twice.
bool RecordingLog::contains(std::string_view fragment) const { return count(fragment) > 0; }

std::size_t RecordingLog::count(std::string_view fragment) const {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& line : _lines) {
        // An empty fragment is found in every line.
        if (line.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

std::vector<std::string> RecordingLog::linesStartingWith(std::string_view prefix) const {
    std::lock_guard lock(mutex);
    std::vector<std::string> found;
    for (const auto& line : _lines) {
        // substr stops at the line's end, so a line shorter than the prefix simply compares
        // unequal.
        if (std::string_view(line).substr(0, prefix.size()) == prefix) found.push_back(line);
    }
    return found;
}

std::size_t RecordingLog::resetCount() const {
    std::lock_guard lock(mutex);
    return _resets;
}

// Unlike reset(), leaves the reset count alone.
void RecordingLog::clear() {
    std::lock_guard lock(mutex);
    _lines.clear();
}

}  // namespace ostrel
