// The settings a user may read and change from the command line and the preferences: their
// keys, kinds and the text form of their values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel {

using SettingValue = std::variant<bool, double, std::vector<std::string>>;

struct SettingInfo {
    enum class Kind { boolean, applicationList, seconds };
    std::string_view key;
    Kind kind;
    // False for the keys the program writes for itself; they can be read, not set.
    bool settable;
};

// Every key of the settings file, in the order the README lists them.
const std::vector<SettingInfo>& settingCatalog();
// Nothing for a key that is not in the catalogue (keys are case-sensitive).
const SettingInfo* findSetting(std::string_view key);

// The value's text form: "true"/"false", seconds as a plain number, an application list as
// ids joined by commas ("" for an empty list).
std::string formatSettingValue(const SettingValue& value);

// Reads `text` as a value for `setting`. Booleans: true/false, yes/no, on/off, 1/0. Seconds:
// a number from 0 to 10. Lists: application ids separated by commas (spaces around them are
// dropped, duplicates merged, "" for none); an id is 1 to 255 printable characters without
// spaces or commas. Nothing, with a message for the user in `error`, when it is not valid.
std::optional<SettingValue> parseSettingValue(const SettingInfo& setting, std::string_view text,
                                              std::string& error);

// What the kind accepts, for messages: "true or false", "seconds from 0 to 10", ...
std::string describeKind(SettingInfo::Kind kind);

}  // namespace ostrel
