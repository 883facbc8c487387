// The user defaults kept in one JSON object file.
#include "platform/linux/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/AtomicFile.h"

namespace ostrel {

namespace {

enum class ReadResult { absent, ok, unreadable };

ReadResult readWhole(const std::filesystem::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? ReadResult::absent : ReadResult::unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::unreadable;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadResult::unreadable;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadResult::ok;
}

}  // namespace

SettingsFile::SettingsFile(std::filesystem::path file) : file(std::move(file)) { load(); }

void SettingsFile::load() {
    std::string text;
    switch (readWhole(file, text)) {
        case ReadResult::absent:
            return;
        case ReadResult::unreadable:
            moveAside();
            return;
        case ReadResult::ok:
            break;
    }
    auto parsed = decode(text);
    if (!parsed) {
        moveAside();
        return;
    }
    _document = std::move(*parsed);
}

std::optional<nlohmann::json> SettingsFile::decode(std::string_view text) {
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

void SettingsFile::moveAside() {
    // Keep the damaged file for the user to inspect instead of overwriting it later.
    const auto corrupt = file.parent_path() / "settings.corrupt.json";
    if (::rename(file.c_str(), corrupt.c_str()) != 0) {
        // Could not move it (its folder is read-only, for instance): leave it, use the defaults.
    }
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
    // Text that is not valid UTF-8 is written with replacement characters rather than lost.
    const auto text = _document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string error;
    if (!AtomicFile::ensureFolder(file.parent_path(), 0700, error) ||
        !AtomicFile::write(file, text, 0600, error)) {
        _lastWriteError = error.empty() ? "could not write " + file.string() : error;
        return;
    }
    _lastWriteError.clear();
}

std::string SettingsFile::lastWriteError() {
    std::lock_guard guard(lock);
    return _lastWriteError;
}

}  // namespace ostrel
