// Per-user folders the program keeps files in.
#pragma once

#include <filesystem>
#include <optional>

namespace ostrel {

class FileLocations {
public:
    virtual ~FileLocations() = default;
    // The folder for application data ($XDG_DATA_HOME on Linux), when known.
    virtual std::optional<std::filesystem::path> applicationSupportDirectory() = 0;
    virtual std::filesystem::path homeDirectory() = 0;
    // The folder for per-user configuration ($XDG_CONFIG_HOME on Linux).
    virtual std::filesystem::path configDirectory() = 0;
};

}  // namespace ostrel
