// Trust over the simulated world: trusted until a test says otherwise, and untrusted while a
// tiling manager is named, standing aside for it.
#pragma once

#include <optional>
#include <string>

#include "platform/Trust.h"
#include "platform/sim/SimWorld.h"

namespace ostrel {

class SimTrust : public Trust {
public:
    explicit SimTrust(SimWorld& world) : world(world) {}

    bool isTrusted() override {
        std::lock_guard lock(world.mutex);
        return world.trusted && !world.tilingManagerName;
    }
    bool requestTrustWithPrompt() override { return isTrusted(); }
    std::string settingsLocation() override { return {}; }
    std::optional<std::string> tilingManager() override {
        std::lock_guard lock(world.mutex);
        return world.tilingManagerName;
    }

private:
    SimWorld& world;
};

}  // namespace ostrel
