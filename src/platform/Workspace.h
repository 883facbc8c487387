// Running applications, the frontmost one, and application locations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

struct RunningApplication {
    std::int32_t pid = 0;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    // The identifier an earlier release of this program gave the application, where it differs
    // from bundleIdentifier; rules stored under it still apply.
    std::optional<std::string> legacyIdentifier;
    // What the application says it is (freedesktop Categories: "Calculator", "TerminalEmulator"...).
    std::vector<std::string> categories;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // In a stable order from one call to the next.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Where the application with this identifier is installed (a path), or nothing when it is not.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) = 0;
    // A human display name for an application location returned above.
    virtual std::string displayNameAtPath(const std::string& path) = 0;
    // Opens a location (a URL or path) with the desktop's handler; false when it cannot.
    virtual bool openURL(const std::string& url) = 0;
};

}  // namespace ostrel
