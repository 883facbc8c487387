// Facts about this program and this machine.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual std::optional<std::string> bundleIdentifier() = 0;
    virtual std::optional<std::string> shortVersionString() = 0;
    virtual std::optional<std::string> bundleVersion() = 0;
    virtual std::string localeIdentifier() = 0;
    virtual std::string osName() = 0;
    virtual std::string osVersionString() = 0;
    // Empty when it cannot be read.
    virtual std::string hardwareModel() = 0;
};

}  // namespace ostrel
