// `ostrel gnome-extension install`.
#include "wiring/GnomeExtensionCommandLine.h"

#include <filesystem>
#include <iostream>

#include "platform/gnome/GsettingsTool.h"
#include "platform/gnome/ShellExtensionInstaller.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/XdgLocations.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// GNOME Shell expects an extension's folder to be named after its UUID, so this serves as both.
constexpr const char* extensionUuid = "ostrel@kelvane.com";

// The extension ships beside the program: under share/ of its install prefix (bin/ostrel,
// share/gnome-shell/extensions/UUID), or, for a build tree, under share/ next to the binary.
fs::path shippedExtension() {
    const auto executable = AutostartLoginItem::runningExecutable();
    const fs::path relative = fs::path("share") / "gnome-shell" / "extensions" / extensionUuid;
    // Without a known executable path, the usual system prefix is assumed.
    if (!executable) return fs::path("/usr") / relative;
    const auto folder = executable->parent_path();
    std::error_code error;
    // The build tree is tried first, and a failed check counts as absent rather than throwing.
    if (fs::is_directory(folder / relative, error)) return folder / relative;
    // Returned without a check that it exists: /usr/bin/ostrel gives
    // /usr/share/gnome-shell/extensions and the UUID.
    return folder.parent_path() / relative;
}

}  // namespace

// Looks only in the user's own data folder, the one the install command targets, so an extension
// installed elsewhere still gets the advice to install.
std::string gnomeExtensionAdvice() {
    XdgLocations locations;
    const auto dataHome =
        locations.applicationSupportDirectory().value_or(locations.homeDirectory() / ".local/share");
    std::error_code error;
    // The file is tested rather than the folder, so an empty folder does not pass for an installed
    // extension.
    if (fs::is_regular_file(dataHome / "gnome-shell" / "extensions" / extensionUuid / "metadata.json",
                            error)) {
        return "GNOME Shell starts Ostrel's extension at login: log out and in again";
    }
    return "run 'ostrel gnome-extension install', then log out and in again";
}

int runGnomeExtensionCommandLine(const std::vector<std::string>& arguments) {
    // The size is tested first, so arguments[1] exists when it is read. arguments[0] is not
    // checked here.
    if (arguments.size() != 2 || arguments[1] != "install") {
        std::cerr << "Usage: ostrel gnome-extension install\n";
        return 2;
    }
    XdgLocations locations;
    const auto dataHome =
        locations.applicationSupportDirectory().value_or(locations.homeDirectory() / ".local/share");
    GsettingsTool settings;
    ShellExtensionInstaller installer(shippedExtension(), dataHome / "gnome-shell" / "extensions", settings);
    const auto outcome = installer.install();
    (outcome.installed ? std::cout : std::cerr)
        << (outcome.installed ? "" : "ostrel: ") << outcome.message << "\n";
    // 1 means the install failed, apart from the 2 given for wrong usage.
    return outcome.installed ? 0 : 1;
}

}  // namespace ostrel
