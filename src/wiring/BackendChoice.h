// Which desktop realisation the program runs on, chosen once at start: X11 outside a Wayland
// session; in one, the compositor whose agent Ostrel ships (KWin, GNOME Shell), or none.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

enum class Backend { x11, kwin, gnomeShell, unsupportedWayland };

// A Wayland session: XDG_SESSION_TYPE is "wayland" and WAYLAND_DISPLAY is set. `nameOnBus` says
// whether a well-known name (org.kde.KWin, org.gnome.Shell) has an owner on the session bus; it
// is asked only in a Wayland session.
Backend chooseBackend(const std::optional<std::string>& sessionType,
                      const std::optional<std::string>& waylandDisplay,
                      const std::function<bool(const std::string&)>& nameOnBus);

// The KWin script shipped beside the executable: share/ostrel/kwin/ostrel.js in its folder (a
// build tree) or in its parent (an installed tree); the installed location when neither exists.
std::filesystem::path kwinScriptPath(const std::filesystem::path& executable);

}  // namespace ostrel
