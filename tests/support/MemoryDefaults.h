// User defaults kept in a map in memory, for tests.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserDefaults.h"

namespace ostrel {

class MemoryDefaults : public UserDefaults {
public:
    MemoryDefaults() = default;
    // Starts with these values stored.
    explicit MemoryDefaults(std::map<std::string, DefaultsValue, std::less<>> initial);

    std::optional<DefaultsValue> object(std::string_view key) override;
    void set(std::string_view key, DefaultsValue value) override;

    void remove(std::string_view key);
    std::map<std::string, DefaultsValue, std::less<>> values() const;
    // How many set() calls reached the store, in total and for one key.
    std::size_t setCount() const;
    std::size_t setCount(std::string_view key) const;

private:
    mutable std::mutex mutex;
    std::map<std::string, DefaultsValue, std::less<>> _values;
    std::map<std::string, std::size_t, std::less<>> _setCounts;
    std::size_t _sets = 0;
};

}  // namespace ostrel
