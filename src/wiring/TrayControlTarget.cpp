// The control commands and the preferences, carried out by the tray menu's own commands.
#include "wiring/TrayControlTarget.h"

#include <algorithm>
#include <set>

#include "engine/MaximizeEngine.h"
#include "menubar/StatusItemController.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "session/Permissions.h"

namespace ostrel {

namespace {

// Answers control commands and preference calls by reading the engine and the stored defaults, and
// changes things through the tray controller. The controller is looked up afresh by each command
// that needs it, because it may not exist yet or may already be gone. The key-based calls first
// find the SettingInfo and check its kind, then share setting and changeSetting with the commands.
// The controller's toggles only flip a state, so the current value is compared with the wanted one
// before each.
std::vector<std::string> storedList(UserDefaults& defaults, std::string_view key) {
    return defaults.stringArrayForKey(key).value_or(std::vector<std::string>{});
}

bool storedFlag(UserDefaults& defaults, std::string_view key, bool fallback) {
    return defaults.boolValue(key).value_or(fallback);
}

}  // namespace

TrayControlTarget::TrayControlTarget(std::function<StatusItemController*()> tray, MaximizeEngine& engine,
                                     Permissions& permissions, UserDefaults& defaults, Workspace& workspace,
                                     std::string logPath, std::function<std::string()> settingsNotSaved)
    : tray(std::move(tray)),
      engine(engine),
      permissions(permissions),
      defaults(defaults),
      workspace(workspace),
      logPath(std::move(logPath)),
      settingsNotSaved(std::move(settingsNotSaved)) {}

// Checking the engine first makes a repeated pause harmless; a second togglePause would resume.
void TrayControlTarget::pause() {
    if (auto* controller = tray(); controller && !engine.paused()) controller->togglePause();
}

void TrayControlTarget::resume() {
    if (auto* controller = tray(); controller && engine.paused()) controller->togglePause();
}

void TrayControlTarget::maximizeAll() {
    if (auto* controller = tray()) controller->maximizeAll();
}

StatusReport TrayControlTarget::status() {
    // The values fill StatusReport by position, so their order must match its fields. Both
    // callbacks may be unset, and calling an empty std::function throws, hence the tests.
    return {permissions.isTrusted(),
            engine.paused(),
            engine.windowsMaximizedCount(),
            engine.cannotFillCount(),
            permissions.tilingManager(),
            logPath,
            settingsNotSaved ? settingsNotSaved() : std::string(),
            untrustedAdvice && !permissions.isTrusted() ? untrustedAdvice() : std::string()};
}

void TrayControlTarget::quit() {
    if (auto* controller = tray()) controller->quit();
}

SettingValue TrayControlTarget::setting(const SettingInfo& setting) {
    const std::string_view key = setting.key;
    if (key == "paused") return engine.paused();
    if (key == "topCenterMode") return engine.topCenterMode();
    if (key == "focusSizeBigDisplays") return engine.focusSizeBigDisplays();
    if (key == "excludedBundleIDs") return engine.excludedBundleIDs();
    // These two count as on until a value is stored, unlike the other stored flags, which fall
    // back to false.
    if (key == "maximizeExistingOnStartup" || key == "placeNewWindowsAtOnce")
        return storedFlag(defaults, key, true);
    if (key == "unhideDelay") {
        // The controller's delay is preferred; the stored one stands in while there is no tray.
        if (auto* controller = tray()) return controller->unhideDelay();
        return defaults.doubleForKey(key);
    }
    switch (setting.kind) {
        case SettingInfo::Kind::boolean:
            return storedFlag(defaults, key, false);
        case SettingInfo::Kind::seconds:
            return defaults.doubleForKey(key);
        case SettingInfo::Kind::applicationList:
            break;
    }
    // Sorted so that the answer does not depend on the order in which the ids were stored.
    auto ids = storedList(defaults, key);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Returns an empty string on success, otherwise the reason for refusing. The value must hold the
// type that fits the setting's kind: the flag and list pointers below are null for any other type,
// and the branches dereference them unchecked.
std::string TrayControlTarget::changeSetting(const SettingInfo& setting, const SettingValue& value) {
    if (!setting.settable) return std::string(setting.key) + " is written by Ostrel itself";
    auto* controller = tray();
    // Tested before any branch stores something, so a refusal leaves the defaults untouched, even
    // for settings that need no controller.
    if (!controller) return "the tray is not ready yet; try again in a moment";
    const std::string_view key = setting.key;
    const bool* flagValue = std::get_if<bool>(&value);
    const auto* ids = std::get_if<std::vector<std::string>>(&value);

    if (key == "paused") {
        if (*flagValue != engine.paused()) controller->togglePause();
    } else if (key == "topCenterMode") {
        if (*flagValue != engine.topCenterMode()) controller->toggleTopCenterMode();
    } else if (key == "focusSizeBigDisplays") {
        if (*flagValue != engine.focusSizeBigDisplays()) controller->toggleFocusSizeMode();
    } else if (key == "autoHideIcon") {
        if (*flagValue != defaults.boolValue(key).value_or(false)) controller->toggleAutoHide();
    } else if (key == "unhideDelay") {
        // Takes the delay itself rather than flipping a state, so no comparison is needed.
        controller->delaySliderChanged(std::get<double>(value));
    } else if (key == "maximizeExistingOnStartup") {
        // Acts at the next start, the only time windows already open are met.
        defaults.setBool(key, *flagValue);
    } else if (key == "placeNewWindowsAtOnce") {
        defaults.setBool(key, *flagValue);
        engine.setPlaceNewWindowsAtOnce(*flagValue);
    } else if (key == "cellSnapApps") {
        defaults.setStringArray(key, *ids);
        engine.setExtraCellSnapApps(*ids);
    } else if (key == "excludedBundleIDs" || key == "topCenterApps" || key == "maximizeApps") {
        // Each id that changes goes through the menu's own toggle for it, which stores the list.
        const std::set<std::string> wanted(ids->begin(), ids->end());
        // Wanted and stored ids are both visited, so removals are seen as well as additions. With
        // a and b stored and a and c wanted, b is toggled off, c is toggled on and a stays.
        std::set<std::string> candidates = wanted;
        for (const auto& id : storedList(defaults, key)) candidates.insert(id);
        if (key == "excludedBundleIDs") {
            // An id the engine excludes but the stored list lacks would otherwise never be
            // visited, and would stay excluded.
            for (const auto& id : engine.excludedBundleIDs()) candidates.insert(id);
        }
        for (const auto& id : candidates) {
            const bool want = wanted.count(id) != 0;
            if (key == "excludedBundleIDs" && engine.excludesBundleID(id) != want) {
                controller->toggleExcludeFrontmost(id);
            } else if (key == "topCenterApps" && engine.topCentersBundleID(id) != want) {
                controller->toggleTopCenterFrontmost(id);
            } else if (key == "maximizeApps" && engine.maximizesBundleID(id) != want) {
                controller->toggleMaximizeFrontmost(id);
            }
        }
        // Runs once after the whole list, not per id, and also when no id changed.
        engine.reevaluateAll();
    } else {
        return std::string(setting.key) + " cannot be changed while Ostrel runs";
    }
    return {};
}

std::vector<WindowLine> TrayControlTarget::windows() {
    std::vector<WindowLine> lines;
    for (auto& report : engine.windowReports()) {
        lines.push_back({report.windowID, std::move(report.applicationID), std::move(report.title),
                         handlingName(report.handling), std::move(report.reason)});
    }
    return lines;
}

bool TrayControlTarget::openPreferences() {
    if (!preferencesOpener || !tray()) return false;
    preferencesOpener();
    return true;
}

void TrayControlTarget::sync(std::function<void()> done) {
    // The flag and the round trip are copied into the closure, which runs on the engine queue
    // while the members belong to the main thread. Setting them later does not alter a sync
    // already waiting.
    engine.afterNextTick([&engine = engine, again = tickAfterRoundTrip, roundTrip = serverRoundTrip,
                          done = std::move(done)]() mutable {
        if (roundTrip) roundTrip();
        if (!again) return done();
        // Registered before the tick is requested, so that the requested tick cannot pass before
        // done is waiting for it.
        engine.afterNextTick(std::move(done));
        engine.requestPromptTick();
    });
}

bool TrayControlTarget::flag(std::string_view key) {
    const auto* info = findSetting(key);
    // An unknown key or another kind reads as false; without the kind check std::get would throw.
    if (!info || info->kind != SettingInfo::Kind::boolean) return false;
    return std::get<bool>(setting(*info));
}

void TrayControlTarget::setFlag(std::string_view key, bool on) {
    // The text changeSetting returns is dropped, so a refused change goes unreported here.
    if (const auto* info = findSetting(key); info && info->kind == SettingInfo::Kind::boolean)
        changeSetting(*info, on);
}

std::vector<std::string> TrayControlTarget::applications(std::string_view key) {
    const auto* info = findSetting(key);
    if (!info || info->kind != SettingInfo::Kind::applicationList) return {};
    return std::get<std::vector<std::string>>(setting(*info));
}

void TrayControlTarget::setApplications(std::string_view key, const std::vector<std::string>& ids) {
    if (const auto* info = findSetting(key); info && info->kind == SettingInfo::Kind::applicationList)
        changeSetting(*info, ids);
}

std::vector<NamedApplication> TrayControlTarget::runningApplications() {
    std::vector<NamedApplication> apps;
    std::set<std::string> seen;
    for (const auto& app : workspace.runningApplications()) {
        if (app.activationPolicy != ActivationPolicy::regular || !app.bundleIdentifier) continue;
        const auto& id = *app.bundleIdentifier;
        // The insert comes last, so only ids that passed the other tests are recorded. Two entries
        // with one id give one row, named after the first.
        if (id.empty() || id == engine.selfBundleID() || !seen.insert(id).second) continue;
        apps.push_back({id, app.localizedName.value_or(id)});
    }
    // Plain string comparison puts capitals before small letters: "Zed" comes ahead of "apple".
    std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return apps;
}

std::string TrayControlTarget::displayName(const std::string& id) {
    // The id itself serves as the name when there is no tray or the controller knows none.
    if (auto* controller = tray()) return controller->appName(id).value_or(id);
    return id;
}

}  // namespace ostrel
