/*
 * Picks the desktop backend from session facts passed in, and finds the KWin script on disk; the
 * two functions share no state.
 */
#include "wiring/BackendChoice.h"

namespace ostrel {

Backend chooseBackend(const std::optional<std::string>& sessionType,
                      const std::optional<std::string>& waylandDisplay,
                      const std::function<bool(const std::string&)>& nameOnBus) {
    const bool wayland = sessionType == "wayland" && waylandDisplay && !waylandDisplay->empty();
    if (!wayland) return Backend::x11;
    // KWin is asked first and wins if both names are owned.
    if (nameOnBus("org.kde.KWin")) return Backend::kwin;
    if (nameOnBus("org.gnome.Shell")) return Backend::gnomeShell;
    return Backend::unsupportedWayland;
}

std::filesystem::path kwinScriptPath(const std::filesystem::path& executable) {
    const std::filesystem::path relative = "share/ostrel/kwin/ostrel.js";
    const auto folder = executable.parent_path();
    for (const auto& candidate : {folder / relative, folder.parent_path() / relative}) {
        std::error_code error;
        // With /opt/o/bin/ostrel this tries /opt/o/bin/share, then /opt/o/share. The error_code
        // overload makes an unreadable candidate count as absent instead of throwing.
        if (!executable.empty() && std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::filesystem::path("/usr/share/ostrel/kwin/ostrel.js");
}

}  // namespace ostrel
