// The per-user folders of the XDG base-directory conventions.
#include "platform/linux/XdgLocations.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace ostrel {

namespace {

// Resolves each folder from an environment variable, looked up afresh on every call and accepted
// only as an absolute path. Data and config fall back to fixed paths under the home folder, which
// itself comes from HOME, then the account entry, then "/". The runtime folder has no fallback.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::filesystem::path accountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an account entry still yields 0 but leaves found null, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

}  // namespace

XdgLocations::XdgLocations() : lookup(environment) {}

XdgLocations::XdgLocations(EnvLookup lookup) : lookup(std::move(lookup)) {}

std::optional<std::filesystem::path> XdgLocations::absoluteVariable(const char* name) {
    auto value = lookup(name);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path path(*value);
    // With HOME=/home/u, a relative XDG_DATA_HOME such as "data" is ignored and
    // /home/u/.local/share results.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::filesystem::path XdgLocations::homeDirectory() {
    if (auto home = absoluteVariable("HOME")) return *home;
    return accountHome();
}

std::optional<std::filesystem::path> XdgLocations::applicationSupportDirectory() {
    if (auto data = absoluteVariable("XDG_DATA_HOME")) return *data;
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path XdgLocations::configDirectory() {
    if (auto config = absoluteVariable("XDG_CONFIG_HOME")) return *config;
    return homeDirectory() / ".config";
}

std::optional<std::filesystem::path> XdgLocations::runtimeDirectory() {
    return absoluteVariable("XDG_RUNTIME_DIR");
}

}  // namespace ostrel
