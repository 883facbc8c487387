// The per-user folders of the XDG base-directory conventions.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/FileLocations.h"

namespace ostrel {

// A base-directory variable that is unset, empty or relative counts as unset and gives its
// default under the home folder. Values are read at each call, so a test may set them.
class XdgLocations : public FileLocations {
public:
    // Reads the environment; `lookup` stands in for getenv in tests.
    using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
    XdgLocations();
    explicit XdgLocations(EnvLookup lookup);

    // $XDG_DATA_HOME, default ~/.local/share.
    std::optional<std::filesystem::path> applicationSupportDirectory() override;
    // $HOME when absolute, else the home folder of the user's account entry.
    std::filesystem::path homeDirectory() override;
    // $XDG_CONFIG_HOME, default ~/.config.
    std::filesystem::path configDirectory() override;
    // $XDG_RUNTIME_DIR when absolute, else nothing (it has no default).
    std::optional<std::filesystem::path> runtimeDirectory();

private:
    std::optional<std::filesystem::path> absoluteVariable(const char* name);

    EnvLookup lookup;
};

}  // namespace ostrel
