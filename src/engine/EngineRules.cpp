// The user's modes and per-application lists, their persistence in the user defaults, and the
// decisions the tick takes from them.
#include "engine/EngineRules.h"

#include "diagnostics/DiagnosticLog.h"
#include "engine/BuiltInLists.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace ostrel {

namespace {

constexpr const char* kPaused = "paused";
constexpr const char* kExcluded = "excludedBundleIDs";
constexpr const char* kSeeded = "seededDefaultExcludes";
constexpr const char* kTopCenterMode = "topCenterMode";
// Read by load() as the fallback for topCenterMode; persistTopCenterMode() writes the other key.
constexpr const char* kFloatUtilityWindows = "floatUtilityWindows";
constexpr const char* kTopCenterApps = "topCenterApps";
constexpr const char* kFocusSize = "focusSizeBigDisplays";
constexpr const char* kMaximizeApps = "maximizeApps";

// An absent key gives an empty set, and repeated identifiers collapse into one.
std::set<std::string> readSet(UserDefaults& defaults, const char* key) {
    auto array = defaults.stringArrayForKey(key);
    if (!array) return {};
    return std::set<std::string>(array->begin(), array->end());
}

std::vector<std::string> sorted(const std::set<std::string>& set) { return {set.begin(), set.end()}; }

}  // namespace

EngineRules::EngineRules(UserDefaults& defaults, Workspace& workspace, DiagnosticLog& diag)
    : defaults(defaults), workspace(workspace), diag(diag) {}

void EngineRules::load() {
    std::set<std::string> excludedNow = readSet(defaults, kExcluded);
    std::set<std::string> seeded = readSet(defaults, kSeeded);

    // Each built-in utility is seeded into the exclusions once, at the first launch that finds it
    // installed; recording it in the seeded list keeps a later removal by the user in force.
    std::vector<std::string> newlySeeded;
    for (const auto& bid : BuiltInLists::defaultExcludedBundleIDs()) {
        if (seeded.count(bid)) continue;
        // A utility that is not installed stays out of the seeded list too, so a later load() that
        // finds it can still seed it.
        if (workspace.urlForApplication(bid)) newlySeeded.push_back(bid);
    }
    if (!newlySeeded.empty()) {
        excludedNow.insert(newlySeeded.begin(), newlySeeded.end());
        // The exclusions are written before the seeded list. Should the program end between the
        // two writes, the next load() seeds the same utilities again, which the set absorbs; in
        // the other order they could be marked as seeded without ever having been excluded.
        defaults.setStringArray(kExcluded, sorted(excludedNow));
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
    const bool pausedNow = defaults.boolValue(kPaused).value_or(false);
    // A stored topCenterMode wins, then floatUtilityWindows, then true. With the first absent and
    // the second false, the mode is off.
    const bool topCenter =
        defaults.boolValue(kTopCenterMode).value_or(defaults.boolValue(kFloatUtilityWindows).value_or(true));
    std::set<std::string> topCenterNow = readSet(defaults, kTopCenterApps);
    const std::optional<bool> focusSize = defaults.boolValue(kFocusSize);
    std::set<std::string> maximizeNow = readSet(defaults, kMaximizeApps);
    std::lock_guard guard(lock);
    pausedMode = pausedNow;
    excluded = std::move(excludedNow);
    topCenterModeOn = topCenter;
    topCenterApps = std::move(topCenterNow);
    // Unlike the other modes, an absent value leaves the member as it is: true from its
    // initialiser, or whatever the setter last put there.
    if (focusSize) focusSizeOn = *focusSize;
    maximizeApps = std::move(maximizeNow);
}

bool EngineRules::paused() {
    std::lock_guard guard(lock);
    return pausedMode;
}

void EngineRules::setPaused(bool value) {
    std::lock_guard guard(lock);
    pausedMode = value;
}

bool EngineRules::topCenterMode() {
    std::lock_guard guard(lock);
    return topCenterModeOn;
}

void EngineRules::setTopCenterMode(bool value) {
    std::lock_guard guard(lock);
    topCenterModeOn = value;
}

bool EngineRules::focusSizeBigDisplays() {
    std::lock_guard guard(lock);
    return focusSizeOn;
}

void EngineRules::setFocusSizeBigDisplays(bool value) {
    std::lock_guard guard(lock);
    focusSizeOn = value;
}

void EngineRules::persistPaused() { defaults.setBool(kPaused, paused()); }
void EngineRules::persistTopCenterMode() { defaults.setBool(kTopCenterMode, topCenterMode()); }
void EngineRules::persistFocusSizeBigDisplays() { defaults.setBool(kFocusSize, focusSizeBigDisplays()); }

// Takes the lock itself, and std::mutex is not recursive, so no caller may already hold it.
// Callers pass a member set by reference, which reads nothing yet; the lookup happens under the
// guard.
bool EngineRules::contains(const std::set<std::string>& set, const std::string& bid) {
    std::lock_guard guard(lock);
    return set.count(bid) != 0;
}

bool EngineRules::excludes(const std::string& bid) { return contains(excluded, bid); }
bool EngineRules::topCenters(const std::string& bid) { return contains(topCenterApps, bid); }
bool EngineRules::maximizes(const std::string& bid) { return contains(maximizeApps, bid); }

EngineRules::OpeningRules EngineRules::openingRules() {
    std::lock_guard guard(lock);
    // Filled by position: the two sets share a type and so do the two flags, so a swapped pair
    // would still compile. Keep the order of the fields in OpeningRules.
    return OpeningRules{excluded, topCenterApps, topCenterModeOn, focusSizeOn};
}

std::vector<std::string> EngineRules::excludedBundleIDs() {
    std::lock_guard guard(lock);
    return sorted(excluded);
}

// `set` must be one of the members the lock guards, and `key` the one load() reads that same set
// from.
void EngineRules::toggle(std::set<std::string>& set, const std::string& bid, const char* key) {
    std::vector<std::string> copy;
    {
        // The inner scope releases the lock before the defaults are called; the sorted copy
        // carries the new contents out of it.
        std::lock_guard guard(lock);
        if (!set.erase(bid)) set.insert(bid);
        copy = sorted(set);
    }
    defaults.setStringArray(key, std::move(copy));
}

void EngineRules::toggleExclusion(const std::string& bid) { toggle(excluded, bid, kExcluded); }
void EngineRules::toggleTopCenter(const std::string& bid) { toggle(topCenterApps, bid, kTopCenterApps); }
void EngineRules::toggleMaximizeApp(const std::string& bid) { toggle(maximizeApps, bid, kMaximizeApps); }

EngineRules::AppRules EngineRules::rulesFor(const RunningApplication& app, const std::string& bid) {
    // Rules stored under the identifier an earlier release used still apply.
    const auto listed = [&](const std::set<std::string>& set) {
        return contains(set, bid) || (app.legacyIdentifier && contains(set, *app.legacyIdentifier));
    };
    AppRules rules;
    rules.excluded = listed(excluded);
    rules.topCenterApp = listed(topCenterApps);
    // The built-in list never changes once built, so this needs no lock. It is searched for `bid`
    // alone, not for the earlier identifier.
    rules.defaultListed = BuiltInLists::defaultExcludedBundleIDs().count(bid) != 0 ||
                          BuiltInLists::isUtilityByCategory(app.categories);
    rules.maximizeApp = listed(maximizeApps);
    return rules;
}

bool EngineRules::visitsApplication(const AppRules& rules, bool topCenterMode) {
    // Being a top-centre application outweighs the exclusion. An excluded calculator on the
    // built-in list is visited while top-centre mode is on and skipped while it is off; an
    // excluded application that is neither listed nor top-centred is skipped in both.
    if (!rules.excluded || rules.topCenterApp) return true;
    return rules.defaultListed && topCenterMode;
}

std::optional<EngineRules::WindowHandling> EngineRules::handlingFor(const AppRules& rules, bool sizeSettable,
                                                                    bool cellSnapApp, bool topCenterMode,
                                                                    bool focusSizeMode) {
    // Comes before the exclusion test below, so that an excluded but listed utility is centred
    // rather than dropped. In top-centre mode a window of fixed size is centred as well, even if
    // its application is on no list.
    if (rules.topCenterApp || (topCenterMode && (rules.defaultListed || !sizeSettable))) {
        return WindowHandling{.topCenter = true, .focusEligible = false};
    }
    // A window of fixed size gets this far only with top-centre mode off and no top-centre rule
    // for its application.
    if (rules.excluded || !sizeSettable) return std::nullopt;
    // Without focus eligibility the window is still handled. Both flags false is a valid result,
    // distinct from the empty optional above: a resizable terminal that snaps to cells, for
    // example, gets it even with focus size on.
    return WindowHandling{.topCenter = false,
                          .focusEligible = focusSizeMode && !rules.maximizeApp && !cellSnapApp};
}

}  // namespace ostrel
