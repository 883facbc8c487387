// Which desktop realisation the program runs on, chosen once at start: X11 outside a Wayland
// session; in one, the compositor whose agent Ostrel ships (KWin, GNOME Shell), or none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

enum class Backend { x11, kwin, gnomeShell, unsupportedWayland };

// A Wayland session: XDG_SESSION_TYPE is "wayland" and WAYLAND_DISPLAY is set. `kwinOnBus` and
// `gnomeShellOnBus`: org.kde.KWin and org.gnome.Shell have an owner on the session bus.
Backend chooseBackend(const std::optional<std::string>& sessionType,
                      const std::optional<std::string>& waylandDisplay, bool kwinOnBus, bool gnomeShellOnBus);

// The KWin script shipped beside the executable: share/ostrel/kwin/ostrel.js in its folder (a
// build tree) or in its parent (an installed tree); the installed location when neither exists.
std::filesystem::path kwinScriptPath(const std::filesystem::path& executable);

}  // namespace ostrel
