// The window list over the simulated world: live, unminimized, on-screen windows of running
// applications, front to back, where they really are.
#pragma once

#include <optional>
#include <vector>

#include "platform/WindowList.h"
#include "platform/sim/SimWorld.h"

namespace ostrel {

class SimWindowList : public WindowList {
public:
    explicit SimWindowList(SimWorld& world) : world(world) {}

    std::optional<std::vector<OnScreenWindow>> onScreenWindows() override;

private:
    SimWorld& world;
};

}  // namespace ostrel
