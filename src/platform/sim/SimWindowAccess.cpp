// Attribute reads and writes against the simulated world's tables.
#include "platform/sim/SimWindowAccess.h"

#include <algorithm>

namespace ostrel {

// Plays the window-attribute interface against the simulated world's tables. A read, write or
// settability question about a window looks up its record under the world's mutex and then goes
// through world.answerCall, which may close the window or settle a due fight before the spec is
// consulted. Application elements take a separate path through applicationAttribute and cannot be
// written. The private helpers expect the mutex held, and since it is not recursive, a method that
// hands work to the WindowAccess base must do so without holding it.
std::optional<SimWindowId> SimWindowAccess::windowOf(const Element& element) const {
    if (element.access != this || element.isApplication()) return std::nullopt;
    std::lock_guard lock(world.mutex);
    if (!world.anyWindow(element.id)) return std::nullopt;
    return element.id;
}

std::optional<AttributeValue> SimWindowAccess::applicationAttribute(std::int32_t pid,
                                                                    std::string_view attribute) {
    const SimAppRecord* app = world.runningApp(pid);
    if (!app) return std::nullopt;
    // An override wins even over an inaccessible application, so it must be looked up before the
    // accessible check.
    if (const auto* stored = app->overrides.find(attribute)) return *stored;
    if (!app->app.accessible) return std::nullopt;
    if (attribute == "AXWindows") {
        std::vector<Element> list;
        list.reserve(app->windows.size());
        for (auto id : app->windows) list.push_back(Element{this, id});
        return list;
    }
    if (attribute == "AXRole") return AttributeValue{std::string("AXApplication")};
    if (attribute == "AXTitle" && app->app.name) return AttributeValue{*app->app.name};
    return std::nullopt;
}

std::optional<AttributeValue> SimWindowAccess::copyAttribute(const Element& element,
                                                             std::string_view attribute) {
    std::lock_guard lock(world.mutex);
    // Counted before the element is examined, so reads of foreign elements and unknown windows
    // raise the world's total while no window's own count moves.
    ++world.reads;
    if (element.access != this) return std::nullopt;
    if (element.isApplication()) return applicationAttribute(element.applicationPid(), attribute);
    auto* w = world.anyWindow(element.id);
    if (!w) return std::nullopt;
    ++w->reads;
    if (!world.answerCall(*w)) return std::nullopt;
    return answerOf(w->spec, w->overrides, attribute);
}

std::optional<WindowFacts> SimWindowAccess::readWindow(const Element& window) {
    // Passed to the base before the lock is taken: the base could not call this class's locking
    // methods, copyAttribute among them, with the mutex already held.
    if (window.access == this && window.isApplication()) return WindowAccess::readWindow(window);
    std::lock_guard lock(world.mutex);
    ++world.reads;
    if (window.access != this) return std::nullopt;
    auto* w = world.anyWindow(window.id);
    if (!w) return std::nullopt;
    ++w->reads;
    if (!world.answerCall(*w)) return std::nullopt;
    return factsOf(w->spec, w->overrides);
}

// With the window answering: applies the write through its behaviours; true when it took it.
bool SimWindowAccess::takeWrite(SimWindowRecord& w, std::string_view attribute, const AttributeValue& value) {
    SimWindow& s = w.spec;
    bool taken = false;
    if (attribute == kSimPosition && s.positionSettable) {
        // A value of another type than the attribute needs leaves the frame alone and the write
        // refused. The frame gets what positionTaken returns, which need not be the requested
        // point, and the write still counts as taken.
        if (const auto* p = std::get_if<Point>(&value)) {
            s.frame.origin = positionTaken(s, *p);
            taken = true;
        }
    } else if (attribute == kSimSize && s.sizeSettable) {
        if (const auto* size = std::get_if<Size>(&value)) {
            s.frame.size = sizeTaken(s, *size);
            taken = true;
        }
    }
    // Only a write that took effect can provoke a fight; world.settle applies the fight later,
    // when it is due by the same clock.
    if (taken) fightBack(s, w.fight, world.clock.uptime());
    return taken;
}

bool SimWindowAccess::setAttribute(const Element& element, std::string_view attribute,
                                   const AttributeValue& value) {
    std::lock_guard lock(world.mutex);
    ++world.writes;
    if (element.access != this || element.isApplication()) return false;
    auto* w = world.anyWindow(element.id);
    if (!w) return false;
    ++w->writes;
    bool accepted = false;
    // A window that is gone, or goes with this very call, refuses the write, yet its own count and
    // log below still show the attempt.
    if (world.answerCall(*w)) {
        if (w->spec.answersWrites) {
            accepted = takeWrite(*w, attribute, value);
        } else {
            // Accepted and then never answered: nothing changes, the wait is the cost.
            world.waited += writeWait(w->spec, world.timeout);
            accepted = true;
        }
    }
    if (world.recordingWrites) w->writeLog.push_back(SimWrite{std::string(attribute), value, accepted});
    return accepted;
}

bool SimWindowAccess::isAttributeSettable(const Element& element, std::string_view attribute) {
    std::lock_guard lock(world.mutex);
    if (element.access != this || element.isApplication()) return false;
    auto* w = world.anyWindow(element.id);
    // Asking uses up one of the calls a disappearing window still answers, though it raises no
    // read count.
    if (!w || !world.answerCall(*w)) return false;
    if (attribute == kSimPosition) return w->spec.positionSettable;
    if (attribute == kSimSize) return w->spec.sizeSettable;
    return false;
}

Element SimWindowAccess::applicationElement(std::int32_t pid) { return Element::application(this, pid); }

std::optional<std::int32_t> SimWindowAccess::processID(const Element& element) {
    std::lock_guard lock(world.mutex);
    if (element.access != this) return std::nullopt;
    if (element.isApplication()) {
        if (!world.runningApp(element.applicationPid())) return std::nullopt;
        return element.applicationPid();
    }
    auto* w = world.anyWindow(element.id);
    if (!w || !world.answerCall(*w)) return std::nullopt;
    return w->pid;
}

void SimWindowAccess::setGlobalTimeout(float seconds) {
    std::lock_guard lock(world.mutex);
    world.timeout = seconds;
}

std::vector<std::optional<Rect>> SimWindowAccess::applyFrames(const std::vector<FrameWrite>& writes) {
    // Locks just long enough to copy the total, leaving the mutex free for the writes in between.
    const auto waitedNow = [this] {
        std::lock_guard lock(world.mutex);
        return world.waited;
    };
    const double start = waitedNow();
    std::vector<std::optional<Rect>> frames;
    std::vector<double> waits;
    frames.reserve(writes.size());
    waits.reserve(writes.size());
    for (const FrameWrite& write : writes) {
        const double before = waitedNow();
        // One write per base call, so that the growth of world.waited around it is that window's
        // own wait.
        frames.push_back(WindowAccess::applyFrames({write}).front());
        waits.push_back(waitedNow() - before);
    }
    std::lock_guard lock(world.mutex);
    // Replaces the sum that the writes added one after another with the cost of the whole batch,
    // counted from the total before the first write.
    world.waited = start + batchWait(waits);
    return frames;
}

}  // namespace ostrel
