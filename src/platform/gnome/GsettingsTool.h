// ShellExtensionSettings through the gsettings tool, so that the write goes through whatever
// settings backend the desktop uses (dconf) without the program linking it.
#pragma once

#include <string>
#include <vector>

#include "platform/gnome/ShellExtensionSettings.h"

namespace ostrel {

class GsettingsTool : public ShellExtensionSettings {
public:
    std::optional<std::vector<std::string>> enabledExtensions(std::string& problem) override;
    bool setEnabledExtensions(const std::vector<std::string>& uuids, std::string& problem) override;
    bool userExtensionsSwitchedOff() override;

    struct Run {
        bool started = false;
        int exitStatus = -1;
        std::string output;  // standard output
        std::string errors;  // standard error
    };
    // Runs gsettings with `arguments` (no shell in between: each is one argument as it stands).
    static Run run(const std::vector<std::string>& arguments);
};

}  // namespace ostrel
