// Installs the program's GNOME Shell extension for the user: a copy of the shipped folder under
// the user's extensions folder, and its UUID added to the enabled ones (the others kept).
#pragma once

#include <filesystem>
#include <string>

#include "platform/gnome/ShellExtensionSettings.h"

namespace ostrel {

class ShellExtensionInstaller {
public:
    // `shipped`: the extension's folder as installed with the program (its name is the UUID);
    // `userExtensions`: $XDG_DATA_HOME/gnome-shell/extensions.
    ShellExtensionInstaller(std::filesystem::path shipped, std::filesystem::path userExtensions,
                            ShellExtensionSettings& settings);

    struct Outcome {
        bool installed = false;
        // What happened, for the user: where it went and what to do next, or why it failed.
        std::string message;
    };
    Outcome install();

private:
    bool copyFolder(const std::filesystem::path& target, std::string& problem);

    std::filesystem::path shipped;
    std::filesystem::path userExtensions;
    ShellExtensionSettings& settings;
};

}  // namespace ostrel
