// The display provider over the simulated world: its displays in display space, the main
// screen, the pointer, and the one change handler.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayProvider.h"
#include "platform/sim/SimWorld.h"

namespace ostrel {

class SimDisplays : public DisplayProvider {
public:
    explicit SimDisplays(SimWorld& world) : world(world) {}

    std::vector<ScreenInfo> screens() override;
    std::optional<std::string> displayUUID(std::uint32_t displayNumber) override;
    bool isBuiltIn(std::uint32_t displayNumber) override;
    Size physicalSizeMM(std::uint32_t displayNumber) override;
    std::optional<ScreenInfo> mainScreen() override;
    Point pointerLocation() override;
    // SimDesktop::fireDisplayChange and changeDisplays run it.
    void setChangeHandler(std::function<void()> handler) override;

private:
    SimWorld& world;
};

}  // namespace ostrel
