// The engine's construction, its user-settable modes and per-application rules, and their
// persistence in the user defaults.
#include <algorithm>
#include <vector>

#include "diagnostics/DiagnosticLog.h"
#include "engine/MaximizeEngine.h"
#include "placement/PlacementStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace ostrel {

namespace {

constexpr const char* kPaused = "paused";
constexpr const char* kExcluded = "excludedBundleIDs";
constexpr const char* kSeeded = "seededDefaultExcludes";
constexpr const char* kTopCenterMode = "topCenterMode";
constexpr const char* kFloatUtilityWindows = "floatUtilityWindows";
constexpr const char* kTopCenterApps = "topCenterApps";
constexpr const char* kFocusSize = "focusSizeBigDisplays";
constexpr const char* kMaximizeApps = "maximizeApps";
constexpr const char* kMaximizeExisting = "maximizeExistingOnStartup";
constexpr const char* kCellSnapApps = "cellSnapApps";
constexpr const char* kPlaceNewWindowsAtOnce = "placeNewWindowsAtOnce";

std::set<std::string> readSet(UserDefaults& defaults, const char* key) {
    auto array = defaults.stringArrayForKey(key);
    if (!array) return {};
    return std::set<std::string>(array->begin(), array->end());
}

std::vector<std::string> sorted(const std::set<std::string>& set) { return {set.begin(), set.end()}; }

}  // namespace

MaximizeEngine::MaximizeEngine(EngineCollaborators c)
    : windowAccess(c.windowAccess),
      workspace(c.workspace),
      screens(c.screens),
      dragMonitor(c.dragMonitor),
      placements(c.placements),
      defaults(c.defaults),
      diag(c.diag),
      tracker(c.tracker),
      windowList(c.windowList),
      clock(c.clock),
      trustGate(c.trust, c.diag),
      cellSnapApps(defaultCellSnapApps()),
      queue(c.queue),
      selfBundleIdentifier(std::move(c.selfBundleID)) {
    promptRelay = std::make_shared<PromptRelay>();
    promptRelay->engine = this;
}

MaximizeEngine::~MaximizeEngine() {
    {
        // Waits for a request in progress on another thread; later ones find no engine.
        std::lock_guard guard(promptRelay->mutex);
        promptRelay->engine = nullptr;
    }
    // Cancel the timers before any member they could reach is gone.
    timer.reset();
    promptTimer.reset();
    // Let work already queued or running on the engine queue finish while every collaborator
    // still exists; what is queued after this finds the engine gone and does nothing.
    if (!queue.isCurrent()) queue.sync([] {});
}

void MaximizeEngine::loadPrefs() {
    std::set<std::string> excluded = readSet(defaults, kExcluded);
    std::set<std::string> seeded = readSet(defaults, kSeeded);

    // Each built-in utility is seeded into the exclusions once, at the first launch that finds it
    // installed; recording it in the seeded list keeps a later removal by the user in force.
    std::vector<std::string> newlySeeded;
    for (const auto& bid : defaultExcludedBundleIDs()) {
        if (seeded.count(bid)) continue;
        if (workspace.urlForApplication(bid)) newlySeeded.push_back(bid);
    }
    if (!newlySeeded.empty()) {
        excluded.insert(newlySeeded.begin(), newlySeeded.end());
        defaults.setStringArray(kExcluded, sorted(excluded));
        seeded.insert(newlySeeded.begin(), newlySeeded.end());
        defaults.setStringArray(kSeeded, sorted(seeded));
        std::string names;
        for (const auto& bid : newlySeeded) {  // already ascending: taken from an ordered set
            if (!names.empty()) names += ",";
            names += bid;
        }
        diag.log("seeded default excludes: " + names);
    }

    // Read everything first so that the lock is never held across a call into the defaults.
    // A value that is no Boolean ("nan", a list) reads as absent, so the default holds.
    const bool paused = defaults.boolValue(kPaused).value_or(false);
    const bool topCenter =
        defaults.boolValue(kTopCenterMode).value_or(defaults.boolValue(kFloatUtilityWindows).value_or(true));
    std::set<std::string> topCenterApps = readSet(defaults, kTopCenterApps);
    const std::optional<bool> focusSize = defaults.boolValue(kFocusSize);
    std::set<std::string> maximizeApps = readSet(defaults, kMaximizeApps);
    {
        std::lock_guard guard(lock);
        _paused = paused;
        _excluded = std::move(excluded);
        _topCenterMode = topCenter;
        _topCenterApps = std::move(topCenterApps);
        if (focusSize) _focusSizeBigDisplays = *focusSize;
        _maximizeApps = std::move(maximizeApps);
    }

    if (auto stored = defaults.boolValue(kMaximizeExisting)) maximizeExistingOnStartup = *stored;
    if (auto stored = defaults.boolValue(kPlaceNewWindowsAtOnce)) placeNewWindowsAtOnce = *stored;

    // Stored cell-snap applications add to the built-in ones; they never remove any.
    // Only as many as learning could have added are taken, so a list grown by hand or by an
    // earlier version does not lift the bound.
    for (const std::string& bid : readSet(defaults, kCellSnapApps)) {
        if (cellSnapApps.count(bid) != 0) continue;
        if (learnedCellSnapCount >= learnedCellSnapLimit) break;
        if (bid.empty() || bid.size() > learnedCellSnapIdMax) continue;
        cellSnapApps.insert(bid);
        ++learnedCellSnapCount;
    }

    placements.loadIfNeeded();
}

bool MaximizeEngine::paused() {
    std::lock_guard guard(lock);
    return _paused;
}

void MaximizeEngine::setPaused(bool value) {
    std::lock_guard guard(lock);
    _paused = value;
}

bool MaximizeEngine::topCenterMode() {
    std::lock_guard guard(lock);
    return _topCenterMode;
}

void MaximizeEngine::setTopCenterMode(bool value) {
    std::lock_guard guard(lock);
    _topCenterMode = value;
}

bool MaximizeEngine::focusSizeBigDisplays() {
    std::lock_guard guard(lock);
    return _focusSizeBigDisplays;
}

void MaximizeEngine::setFocusSizeBigDisplays(bool value) {
    std::lock_guard guard(lock);
    _focusSizeBigDisplays = value;
}

void MaximizeEngine::persistPaused() { defaults.setBool(kPaused, paused()); }
void MaximizeEngine::persistTopCenterMode() { defaults.setBool(kTopCenterMode, topCenterMode()); }
void MaximizeEngine::persistFocusSizeBigDisplays() { defaults.setBool(kFocusSize, focusSizeBigDisplays()); }

bool MaximizeEngine::contains(const std::set<std::string>& set, const std::string& bid) {
    std::lock_guard guard(lock);
    return set.count(bid) != 0;
}

bool MaximizeEngine::excludesBundleID(const std::string& bid) { return contains(_excluded, bid); }
bool MaximizeEngine::topCentersBundleID(const std::string& bid) { return contains(_topCenterApps, bid); }
bool MaximizeEngine::maximizesBundleID(const std::string& bid) { return contains(_maximizeApps, bid); }

std::vector<std::string> MaximizeEngine::excludedBundleIDs() {
    std::lock_guard guard(lock);
    return sorted(_excluded);
}

void MaximizeEngine::toggle(std::set<std::string>& set, const std::string& bid, const char* key) {
    std::vector<std::string> copy;
    {
        std::lock_guard guard(lock);
        if (!set.erase(bid)) set.insert(bid);
        copy = sorted(set);
    }
    defaults.setStringArray(key, std::move(copy));
}

void MaximizeEngine::toggleExclusion(const std::string& bid) { toggle(_excluded, bid, kExcluded); }
void MaximizeEngine::toggleTopCenter(const std::string& bid) { toggle(_topCenterApps, bid, kTopCenterApps); }
void MaximizeEngine::toggleMaximizeApp(const std::string& bid) { toggle(_maximizeApps, bid, kMaximizeApps); }

}  // namespace ostrel
