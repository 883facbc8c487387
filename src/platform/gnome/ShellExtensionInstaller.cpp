// Installs the program's GNOME Shell extension for the user.
#include "platform/gnome/ShellExtensionInstaller.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace ostrel {

namespace fs = std::filesystem;

// Puts a copy of the shipped extension folder into the user's extensions folder, then adds its
// UUID to the shell's enabled list. install() takes these steps in order and stops at the first
// failure, giving the reason in the outcome's message. Copying comes first, so the enabled list is
// not touched unless the files are in place. The settings object is held by reference and must
// outlive the installer.
ShellExtensionInstaller::ShellExtensionInstaller(fs::path shipped, fs::path userExtensions,
                                                 ShellExtensionSettings& settings)
    : shipped(std::move(shipped)), userExtensions(std::move(userExtensions)), settings(settings) {}

// The new copy is written beside the old one and then takes its place, so that a failure half
// way leaves the earlier copy (or none) rather than a mix of both.
bool ShellExtensionInstaller::copyFolder(const fs::path& target, std::string& problem) {
    std::error_code error;
    const fs::path staging = target.parent_path() / ("." + target.filename().string() + ".new");
    // Clears what an interrupted earlier run may have left, as the copy should start from nothing.
    // The result is not checked here: the next call overwrites error.
    fs::remove_all(staging, error);
    fs::create_directories(target.parent_path(), error);
    if (!error) fs::copy(shipped, staging, fs::copy_options::recursive, error);
    if (!error) fs::remove_all(target, error);
    if (!error) fs::rename(staging, target, error);
    if (!error) return true;
    // The message is built before the cleanup, which reuses error.
    problem = "cannot write " + target.string() + ": " + error.message();
    fs::remove_all(staging, error);
    return false;
}

ShellExtensionInstaller::Outcome ShellExtensionInstaller::install() {
    std::error_code error;
    if (!fs::is_regular_file(shipped / "metadata.json", error)) {
        return {false, "the GNOME Shell extension is not where this program expects it (" + shipped.string() +
                           "); reinstall the program"};
    }
    // The folder's name serves as both UUID and target name, so shipped must not end in a slash:
    // filename() of "/a/b/" is empty.
    const std::string uuid = shipped.filename().string();
    const fs::path target = userExtensions / uuid;
    std::string problem;
    if (!copyFolder(target, problem)) return {false, problem};

    auto enabled = settings.enabledExtensions(problem);
    if (!enabled) {
        return {false, "copied the extension to " + target.string() + " but could not enable it: " + problem};
    }
    // Installing again replaces the files but adds no second entry, and the other entries keep
    // their order.
    if (std::find(enabled->begin(), enabled->end(), uuid) == enabled->end()) {
        enabled->push_back(uuid);
        if (!settings.setEnabledExtensions(*enabled, problem)) {
            return {false,
                    "copied the extension to " + target.string() + " but could not enable it: " + problem};
        }
    }
    std::string message = "Installed the GNOME Shell extension in " + target.string() +
                          " and enabled it. GNOME Shell picks it up at its next start: log out and in again.";
    if (settings.userExtensionsSwitchedOff()) {
        message +=
            "\nUser extensions are switched off (disable-user-extensions); switch them on in the "
            "Extensions application, or the extension will not run.";
    }
    return {true, message};
}

}  // namespace ostrel
