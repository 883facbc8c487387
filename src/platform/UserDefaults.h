// The per-user key-value settings store. The realisation stores and returns untyped values;
// the typed readers below apply one set of conversion rules for every realisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel {

using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // Whatever is stored under the key, or nothing.
    virtual std::optional<DefaultsValue> object(std::string_view key) = 0;
    virtual void set(std::string_view key, DefaultsValue value) = 0;

    bool hasValue(std::string_view key) { return object(key).has_value(); }

    // Boolean reading converts the way settings stores conventionally do: a Boolean as is,
    // a number by being non-zero, a text "true"/"yes"/"y"/"t" (any case) or a non-zero integer
    // text; anything else ("nan", "inf", any other word), or nothing, is false.
    bool boolForKey(std::string_view key);
    // The same conversion, with nothing where boolForKey falls back to false: no value, a text
    // that is not a yes/no word or an integer, an array. For settings whose default is not false.
    std::optional<bool> boolValue(std::string_view key);
    // A number (integer or floating point, or a text that is wholly one finite number); 0 when
    // absent or not a number.
    double doubleForKey(std::string_view key);
    // Only an array of strings reads as an array; any other stored type reads as absent.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key);
    std::optional<std::string> stringForKey(std::string_view key);

    void setBool(std::string_view key, bool value) { set(key, value); }
    void setDouble(std::string_view key, double value) { set(key, value); }
    void setStringArray(std::string_view key, std::vector<std::string> value) { set(key, std::move(value)); }
};

}  // namespace ostrel
