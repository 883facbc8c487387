// The GNOME Shell settings that decide which user extensions run (schema org.gnome.shell).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class ShellExtensionSettings {
public:
    virtual ~ShellExtensionSettings() = default;
    // The UUIDs in enabled-extensions, or nothing with `problem` saying why.
    virtual std::optional<std::vector<std::string>> enabledExtensions(std::string& problem) = 0;
    virtual bool setEnabledExtensions(const std::vector<std::string>& uuids, std::string& problem) = 0;
    // disable-user-extensions: the switch that stops every user extension at once.
    virtual bool userExtensionsSwitchedOff() = 0;
};

}  // namespace ostrel
