// Running applications, the frontmost one and installed locations, over the simulated world's
// application table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/sim/SimWorld.h"

namespace ostrel {

class SimWorkspace : public Workspace {
public:
    explicit SimWorkspace(SimWorld& world) : world(world) {}

    // In the order the applications were added; installed-only applications are left out.
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    // An installed application's installPath, or "/usr/share/applications/<id>.desktop".
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override;
    // The name of the installed application at that path, else the file name without extension.
    std::string displayNameAtPath(const std::string& path) override;
    // Recorded (SimDesktop::openedURLs); answers what SimDesktop::setOpenURLResult set.
    bool openURL(const std::string& url) override;

private:
    SimWorld& world;
};

}  // namespace ostrel
