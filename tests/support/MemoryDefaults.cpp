// In-memory user defaults for tests.
#include "support/MemoryDefaults.h"

namespace ostrel {

// Keeps defaults in a map and counts each set() beside it, in total and by key; after construction
// every access holds the one mutex, so a value and its counts change together.
MemoryDefaults::MemoryDefaults(std::map<std::string, DefaultsValue, std::less<>> initial)
    : _values(std::move(initial)) {}

std::optional<DefaultsValue> MemoryDefaults::object(std::string_view key) {
    std::lock_guard lock(mutex);
    auto it = _values.find(key);
    if (it == _values.end()) return std::nullopt;
    return it->second;
}

void MemoryDefaults::set(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(mutex);
    _values.insert_or_assign(std::string(key), std::move(value));
    // Counts the call even when the value stored is the same as before.
    ++_sets;
    auto it = _setCounts.find(key);
    if (it == _setCounts.end()) {
        _setCounts.emplace(std::string(key), 1);
    } else {
        ++it->second;
    }
}

void MemoryDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex);
    auto it = _values.find(key);
    // Removing an absent key does nothing, and the set counts stay as they were.
    if (it != _values.end()) _values.erase(it);
}

std::map<std::string, DefaultsValue, std::less<>> MemoryDefaults::values() const {
    std::lock_guard lock(mutex);
    return _values;
}

std::size_t MemoryDefaults::setCount() const {
    std::lock_guard lock(mutex);
    return _sets;
}

std::size_t MemoryDefaults::setCount(std::string_view key) const {
    std::lock_guard lock(mutex);
    auto it = _setCounts.find(key);
    // A key that came only through the constructor counts 0, since it never passed through set().
    return it == _setCounts.end() ? 0 : it->second;
}

}  // namespace ostrel
