// The user defaults kept in one JSON object file, rewritten atomically on every change.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.h"

namespace ostrel {

// The file is read once, at construction. A file that cannot be read, is larger than
// maxFileBytes or is not a JSON object is moved aside to "settings.corrupt.json" beside it (or,
// when an earlier damaged file already holds that name, to the first free
// "settings.corrupt-N.json") and the defaults are used; the next change writes a fresh file.
// When it cannot be moved aside, it is never written over: changes then live in memory only,
// and every write reports why. A settings.json that is a symbolic link of the user's to a
// regular file of the user's is read and written through: the file it points to is replaced
// atomically beside itself, and the link stays. Members of a type the settings cannot express
// are kept as they are and written back unchanged. Safe to use from any thread.
class SettingsFile : public UserDefaults {
public:
    // Told, outside any call that is waiting for it, why settings were not saved or why the
    // file found at start was set aside; may be called from any thread that changes a setting.
    using ProblemHandler = std::function<void(const std::string& problem)>;

    // `file` is the settings file itself, e.g. $XDG_CONFIG_HOME/ostrel/settings.json. Its folder
    // is created with mode 0700 on the first write; the file has mode 0600.
    explicit SettingsFile(std::filesystem::path file, ProblemHandler onProblem = {});

    std::optional<DefaultsValue> object(std::string_view key) override;
    void set(std::string_view key, DefaultsValue value) override;

    // The reason the last write failed, empty after a successful one. The value stays in
    // memory either way and goes to disk with the next successful write.
    std::string lastWriteError();
    // What happened to the file found at start when it could not be used as it was; empty when
    // it was read (or there was none).
    std::string loadProblem();

    // Containers nested deeper than this make a file damaged: writing such a document back
    // would recurse once per level and could exhaust the stack.
    static constexpr int maxDepth = 64;
    // The largest settings file read, and written: a few kilobytes in use; anything near this
    // is not a settings file of this program.
    static constexpr std::size_t maxFileBytes = 1024 * 1024;
    // Names tried for a damaged file beyond "settings.corrupt.json"; earlier ones are kept.
    static constexpr int maxCorruptCopies = 9;

    // The settings document a file's text holds: a JSON object, valid UTF-8, nested at most
    // maxDepth levels, at most maxFileBytes long; nothing for anything else. Never throws.
    static std::optional<nlohmann::json> decode(std::string_view text);

    // Conversions between stored JSON and settings values; nothing for a JSON value no
    // settings type expresses (an array holding anything but strings, an object, null).
    static std::optional<DefaultsValue> fromJSON(const nlohmann::json& value);
    static nlohmann::json toJSON(const DefaultsValue& value);

private:
    void load();
    // Moves the file that could not be used out of the way, keeping every earlier damaged copy;
    // false when that is impossible.
    bool moveAside(const std::string& why);
    void writeLocked();
    void report(const std::string& problem);

    const std::filesystem::path file;
    // Where the document is written: `file` itself, or the file a followed link points to.
    std::filesystem::path target;
    ProblemHandler onProblem;
    std::mutex lock;
    nlohmann::json _document = nlohmann::json::object();
    std::string _lastWriteError;
    std::string _loadProblem;
    // Set when a damaged file could not be moved aside: writing would destroy it.
    std::string _writesHeldBecause;
};

}  // namespace ostrel
