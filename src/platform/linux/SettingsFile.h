// The user defaults kept in one JSON object file, rewritten atomically on every change.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.h"

namespace ostrel {

// The file is read once, at construction. A file that cannot be read or is not a JSON object
// is moved aside to "settings.corrupt.json" beside it and the defaults are used; the next
// change writes a fresh file. Members of a type the settings cannot express are kept as they
// are and written back unchanged. Safe to use from any thread.
class SettingsFile : public UserDefaults {
public:
    // `file` is the settings file itself, e.g. $XDG_CONFIG_HOME/ostrel/settings.json. Its folder
    // is created with mode 0700 on the first write; the file has mode 0600.
    explicit SettingsFile(std::filesystem::path file);

    std::optional<DefaultsValue> object(std::string_view key) override;
    void set(std::string_view key, DefaultsValue value) override;

    // The reason the last write failed, empty after a successful one. The value stays in
    // memory either way and goes to disk with the next successful write.
    std::string lastWriteError();

    // Containers nested deeper than this make a file damaged: writing such a document back
    // would recurse once per level and could exhaust the stack.
    static constexpr int maxDepth = 64;

    // The settings document a file's text holds: a JSON object, valid UTF-8, nested at most
    // maxDepth levels; nothing for anything else. Never throws.
    static std::optional<nlohmann::json> decode(std::string_view text);

    // Conversions between stored JSON and settings values; nothing for a JSON value no
    // settings type expresses (an array holding anything but strings, an object, null).
    static std::optional<DefaultsValue> fromJSON(const nlohmann::json& value);
    static nlohmann::json toJSON(const DefaultsValue& value);

private:
    void load();
    void moveAside();
    void writeLocked();

    const std::filesystem::path file;
    std::mutex lock;
    nlohmann::json _document = nlohmann::json::object();
    std::string _lastWriteError;
};

}  // namespace ostrel
