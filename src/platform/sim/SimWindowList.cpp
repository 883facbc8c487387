// The window list read from the world's stacking order.
#include "platform/sim/SimWindowList.h"

namespace ostrel {

// Walks the stacking order under the lock and copies out the visible windows, without using up any
// call of a disappearing window.
std::optional<std::vector<OnScreenWindow>> SimWindowList::onScreenWindows() {
    std::lock_guard lock(world.mutex);
    ++world.listCalls;
    if (!world.windowListAvailable) return std::nullopt;
    std::vector<OnScreenWindow> list;
    list.reserve(world.stacking.size());
    for (auto id : world.stacking) {
        auto* w = world.liveWindow(id);
        if (!w || w->spec.minimized || !w->spec.onScreen || !world.runningApp(w->pid)) continue;
        // A due fight moves the window first, so the frame listed is current.
        world.settle(*w);
        list.push_back(OnScreenWindow{w->pid, w->spec.layer, w->spec.frame});
    }
    return list;
}

}  // namespace ostrel
