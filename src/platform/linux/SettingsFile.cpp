// The user defaults kept in one JSON object file.
#include "platform/linux/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/RegularFile.h"

namespace ostrel {

namespace {

// Whether the text nests containers deeper than `limit` anywhere outside strings. Checked before
// parsing, so that a file of unclosed brackets is refused without building anything.
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// Renames without ever replacing what holds the new name; false with errno set otherwise.
bool renameKeepingTarget(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: check, then rename (the folder is the user's own).
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string errnoText(int err) { return std::strerror(err); }

}  // namespace

SettingsFile::SettingsFile(std::filesystem::path file, ProblemHandler onProblem)
    : file(std::move(file)), target(this->file), onProblem(std::move(onProblem)) {
    load();
}

void SettingsFile::load() {
    // A link of the user's to a regular file of the user's, as dotfile managers make, is the
    // settings file; the document is then read from and written to where it points.
    struct stat linkStat {};
    if (::lstat(file.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode) &&
        linkStat.st_uid == ::geteuid()) {
        std::error_code ec;
        auto resolved = std::filesystem::canonical(file, ec);
        struct stat targetStat {};
        if (!ec && ::stat(resolved.c_str(), &targetStat) == 0 && S_ISREG(targetStat.st_mode) &&
            targetStat.st_uid == ::geteuid()) {
            target = std::move(resolved);
        }
    }

    auto reading = RegularFile::read(target, maxFileBytes);
    switch (reading.outcome) {
        case RegularFile::Outcome::absent:
            return;
        case RegularFile::Outcome::read:
            break;
        case RegularFile::Outcome::tooLarge:
            moveAside(target.string() + " is larger than " + std::to_string(maxFileBytes / 1024) +
                      " KiB, too large for a settings file");
            return;
        default:
            moveAside(reading.describe(target));
            return;
    }
    auto parsed = decode(reading.text);
    if (!parsed) {
        reading.text = std::string();
        // Give back what the parser took for a file it then refused.
        ::malloc_trim(0);
        moveAside(target.string() + " is not a settings document");
        return;
    }
    _document = std::move(*parsed);
}

std::optional<nlohmann::json> SettingsFile::decode(std::string_view text) {
    if (text.size() > maxFileBytes || nestsDeeperThan(text, maxDepth)) return std::nullopt;
    bool tooDeep = false;
    const nlohmann::json::parser_callback_t watchDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t,
                                                                    nlohmann::json&) {
        if (depth > maxDepth) tooDeep = true;
        return !tooDeep;
    };
    try {
        auto parsed = nlohmann::json::parse(text.begin(), text.end(), watchDepth, /*allow_exceptions=*/false);
        if (tooDeep || parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
        return parsed;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool SettingsFile::moveAside(const std::string& why) {
    // Keep the damaged file, and every one kept before it, for the user to inspect.
    const auto folder = target.parent_path();
    int lastError = 0;
    for (int copy = 0; copy <= maxCorruptCopies; ++copy) {
        const auto name = folder / (copy == 0 ? std::string("settings.corrupt.json")
                                              : "settings.corrupt-" + std::to_string(copy) + ".json");
        if (renameKeepingTarget(target, name)) {
            _loadProblem = why + "; it was moved to " + name.string() + " and the defaults are used";
            report(_loadProblem);
            return true;
        }
        lastError = errno;
        if (lastError != EEXIST && lastError != ENOTEMPTY && lastError != EISDIR && lastError != ENOTDIR)
            break;
    }
    // Writing now would replace the only copy of the user's settings with the defaults.
    _writesHeldBecause = why + ", and it could not be moved aside (" + errnoText(lastError) +
                         "); it is left as it is and changed settings last only until quit";
    _loadProblem = _writesHeldBecause;
    report(_loadProblem);
    return false;
}

void SettingsFile::report(const std::string& problem) {
    if (onProblem) onProblem(problem);
}

std::optional<DefaultsValue> SettingsFile::fromJSON(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return DefaultsValue(value.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return DefaultsValue(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX))
                return DefaultsValue(static_cast<std::int64_t>(u));
            return DefaultsValue(static_cast<double>(u));
        }
        case nlohmann::json::value_t::number_float:
            return DefaultsValue(value.get<double>());
        case nlohmann::json::value_t::string:
            return DefaultsValue(value.get<std::string>());
        case nlohmann::json::value_t::array: {
            std::vector<std::string> strings;
            strings.reserve(value.size());
            for (const auto& element : value) {
                if (!element.is_string()) return std::nullopt;
                strings.push_back(element.get<std::string>());
            }
            return DefaultsValue(std::move(strings));
        }
        default:
            return std::nullopt;
    }
}

nlohmann::json SettingsFile::toJSON(const DefaultsValue& value) {
    return std::visit([](const auto& v) { return nlohmann::json(v); }, value);
}

std::optional<DefaultsValue> SettingsFile::object(std::string_view key) {
    std::lock_guard guard(lock);
    const auto it = _document.find(key);
    if (it == _document.end()) return std::nullopt;
    return fromJSON(*it);
}

void SettingsFile::set(std::string_view key, DefaultsValue value) {
    std::lock_guard guard(lock);
    auto json = toJSON(value);
    const std::string name(key);
    const auto it = _document.find(name);
    // An unchanged value needs no write, unless the last write failed and is still owed.
    if (it != _document.end() && *it == json && _lastWriteError.empty()) return;
    _document[name] = std::move(json);
    writeLocked();
}

void SettingsFile::writeLocked() {
    if (!_writesHeldBecause.empty()) {
        _lastWriteError = _writesHeldBecause;
        report("not saved: " + _lastWriteError);
        return;
    }
    // Text that is not valid UTF-8 is written with replacement characters rather than lost.
    const auto text = _document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string error;
    if (text.size() > maxFileBytes) {
        // The next start would refuse such a file and lose every setting in it.
        error = "the settings would be larger than " + std::to_string(maxFileBytes / 1024) + " KiB";
    } else if (AtomicFile::ensureFolder(target.parent_path(), 0700, error) &&
               AtomicFile::write(target, text, 0600, error)) {
        _lastWriteError.clear();
        return;
    }
    _lastWriteError = error.empty() ? "could not write " + target.string() : error;
    report("not saved: " + _lastWriteError);
}

std::string SettingsFile::lastWriteError() {
    std::lock_guard guard(lock);
    return _lastWriteError;
}

std::string SettingsFile::loadProblem() {
    std::lock_guard guard(lock);
    return _loadProblem;
}

}  // namespace ostrel
