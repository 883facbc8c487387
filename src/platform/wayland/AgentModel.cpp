// Applying the agent's events and reading them back through the seams' types.
#include "platform/wayland/AgentModel.h"

#include <algorithm>

#include "platform/wayland/Coordinates.h"

namespace ostrel {

// Keeps the state last reported by the agent and answers reads from it in the seams' types. Events
// enter through apply(), which fills the windows map, the outputs list and the active id; reset()
// empties these three, while the two handle maps live on. Public methods that touch this state
// take the mutex themselves, and the helpers ending in Locked expect it to be held already, since
// one thread cannot lock a std::mutex twice. The outputs list is kept primary first, and the
// coordinate conversions depend on its front element.
AgentModel::AgentModel(DetailsLookup details) : details(std::move(details)) {}

// A transient "normal" window counts as a dialog. Unrecognised types become other, which
// onScreen() puts on layer 1 and which does not make its application regular.
WindowKind AgentModel::kindOf(const agent::Window& w) {
    if (w.type == "normal") return w.transient ? WindowKind::dialog : WindowKind::standard;
    if (w.type == "dialog") return WindowKind::dialog;
    if (w.type == "utility" || w.type == "toolbar") return WindowKind::floating;
    return WindowKind::other;
}

// One lock spans the whole batch, so a reader sees the state before it or after it, never between
// two events. What the caller must act on is collected in Effects and returned. Menu events match
// no branch and change nothing here.
AgentModel::Effects AgentModel::apply(const std::vector<agent::Event>& events) {
    std::lock_guard lock(mutex);
    Effects effects;
    for (const agent::Event& event : events) {
        if (const auto* e = std::get_if<agent::WindowChanged>(&event)) {
            // try_emplace leaves an existing entry alone, so a repeated report keeps its handle
            // and order while the window facts below are replaced whole.
            auto [it, added] = windows.try_emplace(e->window.id);
            if (added) {
                it->second.order = nextOrder++;
                // The id may already have a handle, from handleOf() or from before a close or
                // reset(). Reusing it keeps handles stable; the order number is new each time the
                // window enters the map.
                auto h = handleOfId.find(e->window.id);
                if (h == handleOfId.end()) {
                    h = handleOfId.emplace(e->window.id, nextHandle++).first;
                    idOfHandle[h->second] = e->window.id;
                }
                it->second.handle = h->second;
                // Depends on the windows map alone, so an id that returns after a close or reset()
                // sets it again.
                effects.windowAppeared = true;
            }
            it->second.window = e->window;
        } else if (const auto* e = std::get_if<agent::WindowClosed>(&event)) {
            windows.erase(e->id);
            // Otherwise a window reported again under this id would count as active at once.
            if (activeId == e->id) activeId.clear();
        } else if (const auto* e = std::get_if<agent::OutputsChanged>(&event)) {
            outputs = e->outputs;
            // Exactly one primary: the one flagged first, else the first listed.
            auto primary =
                std::find_if(outputs.begin(), outputs.end(), [](const auto& o) { return o.primary; });
            // An empty list leaves the iterator at the end, and the reordering below is skipped.
            if (primary == outputs.end() && !outputs.empty()) primary = outputs.begin();
            for (auto& o : outputs) o.primary = false;
            if (primary != outputs.end()) {
                primary->primary = true;
                // Moves the primary to the front and keeps the others in their order: A, B, C with
                // C primary becomes C, A, B. The iterator is still valid because clearing the
                // flags does not resize the vector.
                std::rotate(outputs.begin(), primary, primary + 1);
            }
            effects.outputsChanged = true;
        } else if (const auto* e = std::get_if<agent::ActiveChanged>(&event)) {
            // Not checked against the windows map: the id may name a window that has not been
            // reported, so readers look it up first.
            activeId = e->id;
        } else if (std::holds_alternative<agent::MoveResizeStarted>(event)) {
            effects.userHand.push_back(true);
        } else if (std::holds_alternative<agent::MoveResizeFinished>(event)) {
            effects.userHand.push_back(false);
        } else if (const auto* e = std::get_if<agent::FrameApplied>(&event)) {
            // A null frame keeps the last known one. The event is passed on in either case, even
            // for an unknown window.
            if (auto it = windows.find(e->id); it != windows.end() && e->frame)
                it->second.window.frame = e->frame;
            effects.applied.push_back(*e);
        } else if (const auto* e = std::get_if<agent::PlacedOnOpen>(&event)) {
            if (auto it = windows.find(e->id); it != windows.end() && e->frame)
                it->second.window.frame = e->frame;
        } else if (const auto* e = std::get_if<agent::Synced>(&event)) {
            effects.synced.push_back(e->token);
        }
    }
    return effects;
}

// Both handle maps and the counters stay, so an old handle is never given to another id, and a
// window that comes back gets its former handle.
void AgentModel::reset() {
    std::lock_guard lock(mutex);
    windows.clear();
    outputs.clear();
    activeId.clear();
}

// Also gives handles to ids not yet reported; such a handle names no entry until a window event
// brings the id in.
std::uint64_t AgentModel::handleOf(const std::string& agentId) {
    std::lock_guard lock(mutex);
    auto h = handleOfId.find(agentId);
    if (h != handleOfId.end()) return h->second;
    const std::uint64_t handle = nextHandle++;
    handleOfId.emplace(agentId, handle);
    idOfHandle[handle] = agentId;
    return handle;
}

std::optional<std::string> AgentModel::agentIdOf(std::uint64_t handle) const {
    std::lock_guard lock(mutex);
    const auto it = idOfHandle.find(handle);
    if (it == idOfHandle.end()) return std::nullopt;
    return it->second;
}

// Null for a handle never given out and for one whose window is gone. The pointer leads into the
// windows map, so use it only while the mutex is held.
const AgentModel::Entry* AgentModel::entryLocked(std::uint64_t handle) const {
    const auto id = idOfHandle.find(handle);
    if (id == idOfHandle.end()) return nullptr;
    const auto it = windows.find(id->second);
    return it == windows.end() ? nullptr : &it->second;
}

// The mask keeps the sum within 32 signed bits: the largest result is 0x40000000 + 0x3fffffff =
// 0x7fffffff. Handle 5 gives 0x40000005.
std::int32_t AgentModel::pidLocked(const Entry& e) const {
    return e.window.pid > 0 ? e.window.pid
                            : syntheticPidBase + static_cast<std::int32_t>(e.handle & 0x3fffffff);
}

Rect AgentModel::originLocked() const { return outputs.empty() ? Rect() : outputs.front().geometry; }

// The earliest reported window of the process supplies the names, while one standard or dialog
// window among them is enough to make the application regular.
RunningApplication AgentModel::applicationLocked(std::int32_t pid) const {
    RunningApplication app;
    app.pid = pid;
    app.activationPolicy = ActivationPolicy::accessory;
    const Entry* first = nullptr;
    for (const auto& [id, e] : windows) {
        if (pidLocked(e) != pid) continue;
        // The map is sorted by agent id, so the earliest window has to be found by its order
        // number.
        if (!first || e.order < first->order) first = &e;
        if (kindOf(e.window) == WindowKind::standard || kindOf(e.window) == WindowKind::dialog)
            app.activationPolicy = ActivationPolicy::regular;
    }
    // No window has this pid: only the pid and the accessory policy are filled in.
    if (!first) return app;
    const agent::Window& w = first->window;
    const std::string appId = !w.appId.empty() ? w.appId : w.resourceClass;
    if (!appId.empty()) {
        app.bundleIdentifier = appId;
        auto cached = detailsCache.find(appId);
        // Looked up once per application id and kept, even when nothing was found. The lookup runs
        // with the mutex held, so it must not call back into this model.
        if (cached == detailsCache.end())
            cached = detailsCache.emplace(appId, details ? details(appId) : AppDetails{}).first;
        app.localizedName = cached->second.name.value_or(appId);
        app.categories = cached->second.categories;
    }
    return app;
}

std::vector<RunningApplication> AgentModel::applications() const {
    std::lock_guard lock(mutex);
    std::vector<const Entry*> ordered;
    for (const auto& [id, e] : windows) ordered.push_back(&e);
    // Sorting by first report fixes the list's order: windows of pids 10, 20, 10 give the
    // applications 10, 20.
    std::sort(ordered.begin(), ordered.end(),
              [](const Entry* a, const Entry* b) { return a->order < b->order; });
    std::vector<RunningApplication> apps;
    std::vector<std::int32_t> seen;
    for (const Entry* e : ordered) {
        const std::int32_t pid = pidLocked(*e);
        if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
        seen.push_back(pid);
        apps.push_back(applicationLocked(pid));
    }
    return apps;
}

std::optional<RunningApplication> AgentModel::frontmost() const {
    std::lock_guard lock(mutex);
    const auto it = windows.find(activeId);
    if (activeId.empty() || it == windows.end()) return std::nullopt;
    return applicationLocked(pidLocked(it->second));
}

std::vector<std::uint64_t> AgentModel::windowsOf(std::int32_t pid) const {
    std::lock_guard lock(mutex);
    std::vector<const Entry*> mine;
    for (const auto& [id, e] : windows)
        if (pidLocked(e) == pid) mine.push_back(&e);
    std::sort(mine.begin(), mine.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    std::vector<std::uint64_t> handles;
    for (const Entry* e : mine) handles.push_back(e->handle);
    return handles;
}

std::optional<std::int32_t> AgentModel::pidOf(std::uint64_t handle) const {
    std::lock_guard lock(mutex);
    const Entry* e = entryLocked(handle);
    if (!e) return std::nullopt;
    return pidLocked(*e);
}

std::optional<WindowFacts> AgentModel::facts(std::uint64_t handle) const {
    std::lock_guard lock(mutex);
    const Entry* e = entryLocked(handle);
    if (!e) return std::nullopt;
    const agent::Window& w = e->window;
    WindowFacts f;
    f.kind = kindOf(w);
    f.title = w.title;
    f.minimized = w.minimized;
    f.fullScreen = w.fullScreen;
    f.movable = w.movable;
    // A window whose least and greatest sizes agree cannot take another size.
    f.resizable = w.resizable && !(w.minSize && w.maxSize && *w.minSize == *w.maxSize);
    // The frame stays unset until outputs are known, because window space has its origin at the
    // primary output.
    if (w.frame && !outputs.empty()) f.frame = agent::toWindowSpace(*w.frame, originLocked());
    return f;
}

bool AgentModel::isActive(std::uint64_t handle) const {
    std::lock_guard lock(mutex);
    const Entry* e = entryLocked(handle);
    return e && e->window.id == activeId;
}

std::optional<Rect> AgentModel::compositorFrame(std::uint64_t handle) const {
    std::lock_guard lock(mutex);
    const Entry* e = entryLocked(handle);
    if (!e) return std::nullopt;
    return e->window.frame;
}

std::vector<OnScreenWindow> AgentModel::onScreen() const {
    std::lock_guard lock(mutex);
    std::vector<OnScreenWindow> list;
    const Rect origin = originLocked();
    // The compositor does not say how windows are stacked; the active one is in front.
    auto add = [&](const Entry& e) {
        if (e.window.minimized || !e.window.frame) return;
        OnScreenWindow entry;
        entry.ownerPID = pidLocked(e);
        const WindowKind kind = kindOf(e.window);
        entry.layer = kind == WindowKind::other ? 1 : 0;
        entry.bounds = agent::toWindowSpace(*e.window.frame, origin);
        list.push_back(entry);
    };
    if (const auto active = windows.find(activeId); active != windows.end()) add(active->second);
    // The remaining windows follow in agent id order, which says nothing about stacking.
    for (const auto& [id, e] : windows)
        if (id != activeId) add(e);
    return list;
}

std::optional<ScreenInfo> AgentModel::screenLocked(const agent::Output& o) const {
    if (outputs.empty()) return std::nullopt;
    const Rect primary = outputs.front().geometry;
    ScreenInfo s;
    s.frame = agent::toDisplaySpace(o.geometry, primary);
    s.visibleFrame = agent::toDisplaySpace(o.workArea, primary);
    s.backingScaleFactor = o.scale;
    s.displayNumber = agent::displayNumber(o.id);
    return s;
}

std::vector<ScreenInfo> AgentModel::screens() const {
    std::lock_guard lock(mutex);
    std::vector<ScreenInfo> list;
    for (const auto& o : outputs)
        if (auto s = screenLocked(o)) list.push_back(*s);
    return list;
}

std::optional<ScreenInfo> AgentModel::activeScreen() const {
    std::lock_guard lock(mutex);
    if (outputs.empty()) return std::nullopt;
    if (const auto active = windows.find(activeId); active != windows.end()) {
        // The window may name its output by id or by connector, so both are compared. Without a
        // match the primary is used.
        for (const auto& o : outputs)
            if (o.id == active->second.window.output || o.name == active->second.window.output)
                return screenLocked(o);
    }
    return screenLocked(outputs.front());
}

// Display numbers are not stored; each output's number is computed again from its id and compared.
// A number whose output has left the list finds nothing.
std::optional<std::string> AgentModel::uuidOf(std::uint32_t number) const {
    std::lock_guard lock(mutex);
    for (const auto& o : outputs)
        if (agent::displayNumber(o.id) == number) return agent::displayUUID(o.id);
    return std::nullopt;
}

bool AgentModel::isBuiltIn(std::uint32_t number) const {
    std::lock_guard lock(mutex);
    for (const auto& o : outputs)
        if (agent::displayNumber(o.id) == number) return agent::isBuiltInConnector(o.name);
    return false;
}

std::optional<Rect> AgentModel::primaryGeometry() const {
    std::lock_guard lock(mutex);
    if (outputs.empty()) return std::nullopt;
    return outputs.front().geometry;
}

}  // namespace ostrel
