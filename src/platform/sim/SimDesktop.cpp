// The scripting of the simulated desktop: setting up and moving its world, and reading back
// what happened to it.
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <utility>

namespace ostrel {

// Scripts the one SimWorld that the platform views are also built on, so tests and the code under
// test see the same state. Methods that touch the world directly hold world.mutex for the whole
// step and hand results back by value. Monitor and display-change handlers are instead picked out
// under the lock and run after it is released, because they may call back into the desktop.
// Setters that change a window's description go through updateWindow, which does the locking for
// them. Scripting calls that name an unknown window do nothing.
SimDesktop::SimDesktop(Clock& clock) : world(clock) {}

// --- Displays ------------------------------------------------------------------------------

std::size_t SimDesktop::addDisplay(SimDisplay display) {
    std::lock_guard lock(world.mutex);
    // The number is settled on the local copy, so this must come before the move into the table.
    world.assignNumber(display);
    world.displays.push_back(std::move(display));
    return world.displays.size() - 1;
}

void SimDesktop::setDisplays(std::vector<SimDisplay> list) {
    std::lock_guard lock(world.mutex);
    // The old displays go first so that the new ones are numbered without them in the table, and
    // each is stored before the next is numbered. One lock covers it all, so screens() on another
    // thread gets the old list or the new one, never half of it.
    world.displays.clear();
    for (auto& d : list) {
        world.assignNumber(d);
        world.displays.push_back(std::move(d));
    }
}

void SimDesktop::removeDisplay(std::size_t index) {
    std::lock_guard lock(world.mutex);
    auto& displays = world.displays;
    // Displays after the removed one move down an index, so removing index 0 makes the next one
    // primary. An index past the end changes nothing, and mainScreenIndex keeps its value.
    if (index < displays.size()) displays.erase(displays.begin() + static_cast<std::ptrdiff_t>(index));
}

void SimDesktop::changeDisplays(std::vector<SimDisplay> list) {
    // The table is replaced before the handler runs, so a handler that calls screens() gets the
    // new displays.
    setDisplays(std::move(list));
    fireDisplayChange();
}

void SimDesktop::fireDisplayChange() {
    std::function<void()> handler;
    {
        std::lock_guard lock(world.mutex);
        // A copy is taken so that the handler can read the desktop, or install another handler,
        // while it runs.
        handler = world.changeHandler;
    }
    if (handler) handler();
}

bool SimDesktop::hasDisplayChangeHandler() const {
    std::lock_guard lock(world.mutex);
    return static_cast<bool>(world.changeHandler);
}

std::size_t SimDesktop::displayCount() const {
    std::lock_guard lock(world.mutex);
    return world.displays.size();
}

Rect SimDesktop::frameAX(std::size_t index) const {
    std::lock_guard lock(world.mutex);
    if (index >= world.displays.size()) return Rect();
    return world.toAX(world.displays[index].frame);
}

// Falls back to the whole frame when no visible frame was given. For a primary display made by
// withInsets(Rect(0, 0, 1440, 900), 25), the visible frame is (0, 0, 1440, 875) with y up, which
// becomes (0, 25, 1440, 875) with y down.
Rect SimDesktop::visibleFrameAX(std::size_t index) const {
    std::lock_guard lock(world.mutex);
    if (index >= world.displays.size()) return Rect();
    const auto& d = world.displays[index];
    return world.toAX(d.visibleFrame.value_or(d.frame));
}

// The index is stored unchecked; mainScreen() compares it with the table at each call.
void SimDesktop::setMainScreen(std::optional<std::size_t> index) {
    std::lock_guard lock(world.mutex);
    world.mainScreenIndex = index;
}

void SimDesktop::setPointer(Point displaySpace) {
    std::lock_guard lock(world.mutex);
    world.pointer = displaySpace;
}

// --- Applications --------------------------------------------------------------------------

std::int32_t SimDesktop::addApp(SimApp app) {
    std::lock_guard lock(world.mutex);
    return world.addApp(std::move(app));
}

void SimDesktop::quitApp(std::int32_t pid) {
    std::lock_guard lock(world.mutex);
    world.quitApp(pid);
}

void SimDesktop::setFrontmost(std::optional<std::int32_t> pid) {
    std::lock_guard lock(world.mutex);
    world.frontmost = pid;
}

void SimDesktop::setAppAccessible(std::int32_t pid, bool accessible) {
    std::lock_guard lock(world.mutex);
    auto it = world.apps.find(pid);
    if (it != world.apps.end()) it->second->app.accessible = accessible;
}

void SimDesktop::storeAppAttribute(std::int32_t pid, std::string attribute, AttributeValue value) {
    std::lock_guard lock(world.mutex);
    auto it = world.apps.find(pid);
    if (it != world.apps.end()) it->second->overrides.put(std::move(attribute), std::move(value));
}

void SimDesktop::failAppAttribute(std::int32_t pid, std::string attribute) {
    std::lock_guard lock(world.mutex);
    auto it = world.apps.find(pid);
    // An entry that holds nothing marks the read as failing, which is not the same as having no
    // entry.
    if (it != world.apps.end()) it->second->overrides.put(std::move(attribute), std::nullopt);
}

void SimDesktop::setOpenURLResult(bool ok) {
    std::lock_guard lock(world.mutex);
    world.openURLResult = ok;
}

std::vector<std::string> SimDesktop::openedURLs() const {
    std::lock_guard lock(world.mutex);
    return world.opened;
}

// --- Windows -------------------------------------------------------------------------------

SimWindowId SimDesktop::addWindow(std::int32_t pid, SimWindow window) {
    std::lock_guard lock(world.mutex);
    return world.addWindow(pid, std::move(window));
}

Element SimDesktop::element(SimWindowId window) { return windowAccessView.element(window); }

std::optional<SimWindowId> SimDesktop::windowOf(const Element& element) const {
    return windowAccessView.windowOf(element);
}

std::vector<SimWindowId> SimDesktop::windowsOf(std::int32_t pid) const {
    std::lock_guard lock(world.mutex);
    auto it = world.apps.find(pid);
    return it == world.apps.end() ? std::vector<SimWindowId>{} : it->second->windows;
}

bool SimDesktop::exists(SimWindowId window) const {
    std::lock_guard lock(world.mutex);
    const auto* w = world.anyWindow(window);
    // anyWindow also finds windows that are gone, so the flag has to be checked as well.
    return w && !w->gone;
}

Rect SimDesktop::frameOf(SimWindowId window) {
    std::lock_guard lock(world.mutex);
    auto* w = world.anyWindow(window);
    if (!w) return Rect();
    // A fighting window may be due back at its own frame by now, so settle has to run before the
    // frame is read.
    world.settle(*w);
    return w->spec.frame;
}

// Needs a live window, unlike frameOf, and includes reportOffset: a window really at x = 100 with
// an offset of 10 gives 110 here and 100 from frameOf.
std::optional<Rect> SimDesktop::reportedFrameOf(SimWindowId window) {
    std::lock_guard lock(world.mutex);
    auto* w = world.liveWindow(window);
    if (!w) return std::nullopt;
    world.settle(*w);
    const auto position = ownAnswer(w->spec, kSimPosition);
    const auto size = ownAnswer(w->spec, kSimSize);
    // One missing answer is enough to give no frame, and the dereferences below rely on both being
    // present.
    if (!position || !size) return std::nullopt;
    return Rect(std::get<Point>(*position), std::get<Size>(*size));
}

void SimDesktop::setFrame(SimWindowId window, Rect frame) {
    std::lock_guard lock(world.mutex);
    if (auto* w = world.anyWindow(window)) {
        w->spec.frame = frame;
        // The given frame becomes the one a fighting window returns to. Replacing the whole record
        // leaves nothing of an earlier write's fight, which could otherwise pull the window back
        // to its former place.
        w->fight = SimFight{frame, std::nullopt};
    }
}

// Runs change while the lock is held, so change should touch only the SimWindow it is given. For a
// gone or unknown window it does not run at all. Setting frame here leaves the fight record alone,
// so a fighting window keeps its former own frame; setFrame updates both.
void SimDesktop::updateWindow(SimWindowId window, const std::function<void(SimWindow&)>& change) {
    std::lock_guard lock(world.mutex);
    if (auto* w = world.liveWindow(window)) change(w->spec);
}

void SimDesktop::setTitle(SimWindowId window, std::string title) {
    // Capturing by reference is enough because updateWindow calls the lambda before it returns, or
    // not at all.
    updateWindow(window, [&](SimWindow& s) { s.title = std::move(title); });
}

void SimDesktop::setMinimized(SimWindowId window, bool minimized) {
    updateWindow(window, [&](SimWindow& s) { s.minimized = minimized; });
}

void SimDesktop::setFullScreen(SimWindowId window, bool fullScreen) {
    updateWindow(window, [&](SimWindow& s) { s.fullScreen = fullScreen; });
}

void SimDesktop::setRole(SimWindowId window, std::optional<std::string> role) {
    updateWindow(window, [&](SimWindow& s) { s.role = std::move(role); });
}

void SimDesktop::setSubrole(SimWindowId window, std::optional<std::string> subrole) {
    updateWindow(window, [&](SimWindow& s) { s.subrole = std::move(subrole); });
}

void SimDesktop::setOnScreen(SimWindowId window, bool onScreen) {
    updateWindow(window, [&](SimWindow& s) { s.onScreen = onScreen; });
}

void SimDesktop::raise(SimWindowId window) {
    std::lock_guard lock(world.mutex);
    auto& stacking = world.stacking;
    auto it = std::find(stacking.begin(), stacking.end(), window);
    // Rotates only the part up to and including the window, so the others keep their order:
    // raising C in A, B, C, D gives C, A, B, D.
    if (it != stacking.end()) std::rotate(stacking.begin(), it, it + 1);
}

void SimDesktop::closeWindow(SimWindowId window) {
    std::lock_guard lock(world.mutex);
    if (auto* w = world.anyWindow(window)) world.vanish(*w);
}

void SimDesktop::disappearAfter(SimWindowId window, int calls) {
    updateWindow(window, [&](SimWindow& s) { s.disappearsAfterCalls = calls; });
}

void SimDesktop::storeAttribute(SimWindowId window, std::string attribute, AttributeValue value) {
    std::lock_guard lock(world.mutex);
    // Overrides are kept beside the spec, so the window's own value is not lost and clearAttribute
    // can bring it back.
    if (auto* w = world.anyWindow(window)) w->overrides.put(std::move(attribute), std::move(value));
}

void SimDesktop::failAttribute(SimWindowId window, std::string attribute) {
    std::lock_guard lock(world.mutex);
    if (auto* w = world.anyWindow(window)) w->overrides.put(std::move(attribute), std::nullopt);
}

void SimDesktop::clearAttribute(SimWindowId window, std::string_view attribute) {
    std::lock_guard lock(world.mutex);
    if (auto* w = world.anyWindow(window)) w->overrides.clear(attribute);
}

// --- Input ---------------------------------------------------------------------------------

void SimDesktop::runMonitors(InputEventType type, SimInputTarget target) {
    // Shared pointers keep each handler alive through this round. If the first handler removes the
    // second one's monitor, the second still runs this time; a monitor added meanwhile waits for
    // the next event.
    std::vector<std::shared_ptr<const std::function<void()>>> handlers;
    {
        std::lock_guard lock(world.mutex);
        const bool local = target == SimInputTarget::ownSurface;
        for (const auto& m : world.monitors) {
            if (m.type == type && m.local == local) handlers.push_back(m.handler);
        }
    }
    for (const auto& h : handlers) (*h)();
}

void SimDesktop::pressMouse(SimInputTarget target) { runMonitors(InputEventType::leftMouseDown, target); }

void SimDesktop::dragMouse(SimInputTarget target) { runMonitors(InputEventType::leftMouseDragged, target); }

void SimDesktop::releaseMouse(SimInputTarget target) { runMonitors(InputEventType::leftMouseUp, target); }

void SimDesktop::moveMouse(Point displaySpace, SimInputTarget target) {
    // The pointer moves first so that handlers asking for pointerLocation() get the new place.
    setPointer(displaySpace);
    runMonitors(InputEventType::mouseMoved, target);
}

// Drag handlers still see the old frame and release handlers the new one. Each step locks
// separately, so other threads can act in between. Only global monitors hear it, as the target is
// left at its default.
void SimDesktop::dragWindow(SimWindowId window, Rect to) {
    pressMouse();
    dragMouse();
    setFrame(window, to);
    releaseMouse();
}

void SimDesktop::pressKey() {
    std::lock_guard lock(world.mutex);
    // Only the time of the latest press is kept, and no monitor runs.
    world.lastKeyDown = world.clock.uptime();
}

// Affects new registrations only; monitors already installed stay and still run.
void SimDesktop::setMonitorsAvailable(bool available) {
    std::lock_guard lock(world.mutex);
    world.monitorsAvailable = available;
}

std::size_t SimDesktop::monitorCount() const {
    std::lock_guard lock(world.mutex);
    return world.monitors.size();
}

// --- Window list and trust -----------------------------------------------------------------

void SimDesktop::setWindowListAvailable(bool available) {
    std::lock_guard lock(world.mutex);
    world.windowListAvailable = available;
}

void SimDesktop::setTrusted(bool trusted) {
    std::lock_guard lock(world.mutex);
    world.trusted = trusted;
}

void SimDesktop::setTilingManager(std::optional<std::string> name) {
    std::lock_guard lock(world.mutex);
    world.tilingManagerName = std::move(name);
}

// --- Counters ------------------------------------------------------------------------------

std::uint64_t SimDesktop::readCount(SimWindowId window) const {
    std::lock_guard lock(world.mutex);
    const auto* w = world.anyWindow(window);
    // Zero means either that the window was never read or that the id is unknown.
    return w ? w->reads : 0;
}

std::uint64_t SimDesktop::writeCount(SimWindowId window) const {
    std::lock_guard lock(world.mutex);
    const auto* w = world.anyWindow(window);
    return w ? w->writes : 0;
}

std::uint64_t SimDesktop::totalReads() const {
    std::lock_guard lock(world.mutex);
    return world.reads;
}

std::uint64_t SimDesktop::totalWrites() const {
    std::lock_guard lock(world.mutex);
    return world.writes;
}

std::uint64_t SimDesktop::windowListCalls() const {
    std::lock_guard lock(world.mutex);
    return world.listCalls;
}

std::vector<SimWrite> SimDesktop::writesTo(SimWindowId window) const {
    std::lock_guard lock(world.mutex);
    const auto* w = world.anyWindow(window);
    return w ? w->writeLog : std::vector<SimWrite>{};
}

// Turning recording off keeps the writes already logged; resetCounters clears them.
void SimDesktop::setRecordingWrites(bool on) {
    std::lock_guard lock(world.mutex);
    world.recordingWrites = on;
}

void SimDesktop::resetCounters() {
    std::lock_guard lock(world.mutex);
    // Totals and per-window counts are separate fields, so both are zeroed under one lock. The
    // logs go too, or writesTo would list writes that writeCount no longer counts.
    world.reads = world.writes = world.listCalls = 0;
    for (auto& [id, w] : world.windows) {
        w->reads = w->writes = 0;
        w->writeLog.clear();
    }
}

float SimDesktop::globalTimeout() const {
    std::lock_guard lock(world.mutex);
    return world.timeout;
}

double SimDesktop::secondsWaited() const {
    std::lock_guard lock(world.mutex);
    return world.waited;
}

}  // namespace ostrel
