// Test-only access to the engine's queue-owned members and private operations.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access/AX.h"
#include "engine/MaximizeEngine.h"

namespace ostrel {

// Forwards calls from the tests to private members of MaximizeEngine, to its recall and cell-snap
// helpers and to the EngineRules functions. It holds no state of its own: the engine is passed in
// wherever its members are needed, and the rule functions work on their arguments alone. Several
// accessors return references into the live engine, so a test can set up a condition by writing
// through them and then run a tick to see how the engine reacts.
struct EngineTestAccess {
    // Returns the engine's own container, not a copy: clearing it makes the engine forget its
    // windows, and the next tick that runs has to meet them again.
    static auto& states(MaximizeEngine& e) { return e.states; }
    // The window's record, or null when it has none.
    static std::shared_ptr<ManagedState> state(MaximizeEngine& e, const Element& window) {
        // Looks up with find so that asking about an unknown window does not insert a record and
        // so change the count that tests compare.
        auto it = e.states.find(WindowKey(window));
        return it == e.states.end() ? nullptr : it->second;
    }
    static bool& firstTick(MaximizeEngine& e) { return e.firstTick; }
    static double& reconfiguringUntil(MaximizeEngine& e) { return e.reconfiguringUntil; }
    static bool& wasReconfiguring(MaximizeEngine& e) { return e.wasReconfiguring; }
    static std::set<std::string>& cellSnapApps(MaximizeEngine& e) { return e.cellSnap.entries(); }
    static auto& bestFitMemory(MaximizeEngine& e) { return e.bestFitMemory; }
    static bool hasTimer(MaximizeEngine& e) { return e.timer != nullptr; }

    using AppRules = MaximizeEngine::AppRules;
    using WindowHandling = MaximizeEngine::WindowHandling;
    static bool visitsApplication(const AppRules& rules, bool topCenterMode) {
        return EngineRules::visitsApplication(rules, topCenterMode);
    }
    static std::optional<WindowHandling> handlingFor(const AppRules& rules, bool sizeSettable,
                                                     bool cellSnapApp, bool topCenterMode,
                                                     bool focusSizeMode) {
        return EngineRules::handlingFor(rules, sizeSettable, cellSnapApp, topCenterMode, focusSizeMode);
    }
    static bool oscillates(const MaximizeEngine& e, const std::vector<double>& recent,
                           const std::vector<double>& run, double now) {
        return e.oscillates(recent, run, now);
    }
    // As the tick asks it: of the window's facts, read once.
    static bool isCandidateWindow(MaximizeEngine&, const Element& window) {
        // Facts that cannot be read give false here, and the filter is then not called.
        const auto facts = AX::facts(window);
        return facts && MaximizeEngine::isCandidateWindow(*facts);
    }

    static std::optional<std::string> placementKey(MaximizeEngine& e, const std::string& bid,
                                                   std::int64_t count, const std::string& title) {
        return e.recall.key(bid, count, title);
    }
    static std::optional<Rect> restoredPlacement(
        MaximizeEngine& e, const std::string& bid, std::int64_t count, const std::string& title,
        const std::optional<std::string>& earlierBid = std::nullopt) {
        // The earlier identifier comes last in the parameters, because it is optional, but second
        // in the request. The braces fill the request by position, so this order matters.
        return e.recall.restoredPlacement({bid, earlierBid, count, title});
    }
    static std::optional<Size> restoredTopCenterSize(
        MaximizeEngine& e, const std::string& bid, std::int64_t count, const std::string& title,
        const std::optional<std::string>& earlierBid = std::nullopt) {
        return e.recall.restoredTopCenterSize({bid, earlierBid, count, title});
    }
    static void probeCannotFill(MaximizeEngine& e, const Element& window, const Rect& axRead,
                                const std::string& reason) {
        e.probeCannotFill(window, axRead, reason);
    }
};

}  // namespace ostrel
