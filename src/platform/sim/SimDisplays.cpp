// Display reports answered from the world's display table.
#include "platform/sim/SimDisplays.h"

namespace ostrel {

// Answers display queries from the world's table, under its lock and by value, so each call
// reflects the latest scripting.
std::vector<ScreenInfo> SimDisplays::screens() {
    std::lock_guard lock(world.mutex);
    std::vector<ScreenInfo> result;
    result.reserve(world.displays.size());
    for (const auto& d : world.displays) result.push_back(world.screenInfo(d));
    return result;
}

// Nothing is returned both for an unknown number and for a display without a UUID.
std::optional<std::string> SimDisplays::displayUUID(std::uint32_t displayNumber) {
    std::lock_guard lock(world.mutex);
    const auto* d = world.displayByNumber(displayNumber);
    return d ? d->uuid : std::nullopt;
}

bool SimDisplays::isBuiltIn(std::uint32_t displayNumber) {
    std::lock_guard lock(world.mutex);
    const auto* d = world.displayByNumber(displayNumber);
    return d && d->builtIn;
}

// An unknown number gives a zero size, as does a display whose millimetres were left at their
// defaults.
Size SimDisplays::physicalSizeMM(std::uint32_t displayNumber) {
    std::lock_guard lock(world.mutex);
    const auto* d = world.displayByNumber(displayNumber);
    return d ? Size{d->widthMM, d->heightMM} : Size{};
}

std::optional<ScreenInfo> SimDisplays::mainScreen() {
    std::lock_guard lock(world.mutex);
    const auto& index = world.mainScreenIndex;
    // The table may have shrunk since the index was set: with index 1 and one display left, there
    // is no main screen.
    if (!index || *index >= world.displays.size()) return std::nullopt;
    return world.screenInfo(world.displays[*index]);
}

Point SimDisplays::pointerLocation() {
    std::lock_guard lock(world.mutex);
    return world.pointer;
}

void SimDisplays::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(world.mutex);
    world.changeHandler = std::move(handler);
}

}  // namespace ostrel
