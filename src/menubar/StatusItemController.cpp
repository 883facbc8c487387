// Construction of the tray item, its icon state and the menu's commands.
#include "menubar/StatusItemController.h"

#include "diagnostics/EventTracker.h"
#include "menubar/EngineSettingsControl.h"
#include "platform/Application.h"
#include "platform/SerialQueue.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "session/LoginItem.h"
#include "session/Permissions.h"

namespace ostrel {

// Builds the tray item, keeps its icon in step with the program's state and carries out the menu's
// commands. The constructor draws the icon, connects the menu, starts a one-second refresh and
// then sets up auto-hide. Commands typically change the engine or a stored setting first, then
// trigger whatever must react to the change, and record an event last. The collaborators are held
// by reference and must outlive the controller, while the status item is its own.
StatusItemController::StatusItemController(EngineSettingsControl& engine, StatusBar& statusBar,
                                           Permissions& permissions, LoginItem& loginItem,
                                           EventTracker& tracker, UserDefaults& defaults,
                                           Workspace& workspace, DisplayProvider& displays,
                                           InputEvents& input, SerialQueue& mainQueue,
                                           Application& application, SystemInfo& systemInfo)
    : engine(engine),
      permissions(permissions),
      loginItem(loginItem),
      tracker(tracker),
      defaults(defaults),
      workspace(workspace),
      displays(displays),
      input(input),
      mainQueue(mainQueue),
      application(application),
      systemInfo(systemInfo),
      statusItem(statusBar.createStatusItem()) {
    refreshIcon();
    statusItem->setMenuCallbacks([this] { return menuNeedsUpdate(); }, [this] { menuWillOpen(); },
                                 [this] { menuDidClose(); });
    // Polling picks up changes no command announces, such as a window manager starting or a
    // pointer that moved unreported. Inside the closure `this->defaults` names the member; the
    // bare name would mean the constructor's parameter, which is not captured.
    iconTimer = mainQueue.repeating(1.0, 1.0, [this] {
        refreshIcon();
        // The strip's geometry matters only while the icon hides; idle otherwise.
        if (this->defaults.boolValue(autoHideIconKey).value_or(false)) refreshGeometry();
        evaluateVisibility();
    });
    // Evaluates visibility at once, so a stored auto-hide setting takes effect without waiting for
    // the first tick.
    updateAutoHide();
}

StatusItemController::~StatusItemController() {
    // The closures hold a bare `this`, so timers, monitors and callbacks are all dropped while the
    // members they use still exist.
    iconTimer.reset();
    cancelTimers();
    removeMonitors();
    statusItem->setMenuCallbacks({}, {}, {});
}

void StatusItemController::refreshIcon() {
    // Returns before the last state is recorded, so the first call that finds a button still draws
    // the icon.
    if (!statusItem->hasButton()) return;
    // Standing aside for a tiling manager is a deliberate, healthy state, not a fault: the
    // elephant, dimmed like a pause (windows are left to the manager), never the warning.
    const bool trusted = permissions.isTrusted();
    // Asked only when not trusted. "aside" thus wins over "warn", and a pause shows only while
    // trusted: paused, untrusted and with a tiling manager present gives "aside".
    const std::optional<std::string> tiler = trusted ? std::nullopt : permissions.tilingManager();
    const std::string name = tiler ? "aside" : !trusted ? "warn" : engine.paused() ? "paused" : "active";
    const std::string toolTip = tiler              ? standAsideToolTip(*tiler)
                                : name == "warn"   ? untrustedToolTip
                                : name == "paused" ? pausedToolTip
                                                   : activeToolTip;
    // The tool tip is compared too because "aside" covers every manager: if one replaces another,
    // the name stays the same and only the text differs.
    if (name == _lastIconName && toolTip == _lastToolTip) return;
    _lastIconName = name;
    _lastToolTip = toolTip;
    statusItem->setToolTip(toolTip);
    if (name == "warn") {
        statusItem->setIcon(StatusIcon::warn, untrustedTitle);
        // Set in both branches, so a dimmed pause that turns into a warning does not stay dimmed.
        statusItem->setDimmed(false);
    } else {
        // The realisation shows its fallback artwork when the elephant cannot be loaded.
        statusItem->setIcon(StatusIcon::elephant, "Ostrel");
        statusItem->setDimmed(name == "paused" || name == "aside");
    }
}

std::string StatusItemController::standAsideToolTip(const std::string& manager) {
    return "Ostrel: standing aside \u2014 " +
           (manager.empty() ? std::string("the window manager") : manager) + " arranges the windows";
}

void StatusItemController::togglePause() {
    const bool nowPaused = !engine.paused();
    engine.setPaused(nowPaused);
    engine.persistPaused();
    // Reads the engine's state again, so it must follow setPaused; otherwise the old icon would
    // stay until the next tick.
    refreshIcon();
    tracker.trackEvent(nowPaused ? "app_paused" : "app_resumed");
}

void StatusItemController::maximizeAll() {
    engine.maximizeAllNow();
    tracker.trackEvent("maximize_all_now");
}

void StatusItemController::grantAccessibility() {
    permissions.requestTrust();
    permissions.openSettings();
}

bool StatusItemController::ruleHolds(RuleQuery holds, const std::string& bundleID,
                                     const std::optional<std::string>& earlierID) {
    return (engine.*holds)(bundleID) || (earlierID && *earlierID != bundleID && (engine.*holds)(*earlierID));
}

bool StatusItemController::toggleRule(RuleQuery holds, RuleToggle toggle, const std::string& bundleID,
                                      const std::optional<std::string>& earlierID) {
    // Taken before any toggle, since toggling changes the answer that is returned.
    const bool held = ruleHolds(holds, bundleID, earlierID);
    if (!held) {
        (engine.*toggle)(bundleID);
        return false;
    }
    // Each identifier is checked again because a toggle on one without the rule would add it. With
    // the rule stored only under `earlierID`, this line does nothing, the next removes it, and the
    // result is true.
    if ((engine.*holds)(bundleID)) (engine.*toggle)(bundleID);
    if (earlierID && *earlierID != bundleID && (engine.*holds)(*earlierID)) (engine.*toggle)(*earlierID);
    return true;
}

void StatusItemController::toggleExcludeFrontmost(const std::optional<std::string>& bundleID,
                                                  const std::optional<std::string>& earlierID) {
    if (!bundleID) return;
    const bool wasExcluded = toggleRule(&EngineSettingsControl::excludesBundleID,
                                        &EngineSettingsControl::toggleExclusion, *bundleID, earlierID);
    // toggleRule returns the state before the click, hence "app_included" when the rule held.
    tracker.trackEvent(wasExcluded ? "app_included" : "app_excluded");
}

void StatusItemController::removeExclusion(const std::optional<std::string>& bundleID) {
    if (!bundleID) return;
    engine.toggleExclusion(*bundleID);
    tracker.trackEvent("app_included");
}

void StatusItemController::toggleLogin() { loginItem.toggle(); }

void StatusItemController::toggleAutoHide() {
    // A missing key counts as off, so the first toggle stores true. The value must be stored
    // before updateAutoHide, which reads it back.
    defaults.setBool(autoHideIconKey, !defaults.boolValue(autoHideIconKey).value_or(false));
    updateAutoHide();
}

void StatusItemController::toggleTopCenterMode() {
    const bool nowOn = !engine.topCenterMode();
    engine.setTopCenterMode(nowOn);
    engine.persistTopCenterMode();
    // Windows change between centred and maximized handling: judged afresh, not by what they
    // were, so that the click on the menu is not read as the user arranging them.
    engine.reevaluateAll();
    tracker.trackEvent(nowOn ? "topcenter_on" : "topcenter_off");
}

void StatusItemController::toggleTopCenterFrontmost(const std::optional<std::string>& bundleID,
                                                    const std::optional<std::string>& earlierID) {
    if (!bundleID) return;
    const bool wasOn = toggleRule(&EngineSettingsControl::topCentersBundleID,
                                  &EngineSettingsControl::toggleTopCenter, *bundleID, earlierID);
    // Comes after the rule change, so that windows are judged by the new rule.
    engine.reevaluateAll();
    tracker.trackEvent(wasOn ? "topcenter_app_off" : "topcenter_app_on");
}

void StatusItemController::toggleFocusSizeMode() {
    const bool nowOn = !engine.focusSizeBigDisplays();
    engine.setFocusSizeBigDisplays(nowOn);
    engine.persistFocusSizeBigDisplays();
    engine.reevaluateAll();
    tracker.trackEvent(nowOn ? "focus_mode_on" : "focus_mode_off");
}

void StatusItemController::toggleMaximizeFrontmost(const std::optional<std::string>& bundleID,
                                                   const std::optional<std::string>& earlierID) {
    if (!bundleID) return;
    const bool wasOn = toggleRule(&EngineSettingsControl::maximizesBundleID,
                                  &EngineSettingsControl::toggleMaximizeApp, *bundleID, earlierID);
    engine.reevaluateAll();
    tracker.trackEvent(wasOn ? "app_focus_allowed" : "app_always_maximize");
}

std::string StatusItemController::delaySliderChanged(double value) {
    // Stored as given; the clamping belongs to unhideDelay, which reads it. A show or hide already
    // pending keeps the delay it started with.
    defaults.setDouble(unhideDelayKey, value);
    return delayLabel(value);
}

void StatusItemController::quit() { application.terminate(); }

std::optional<std::string> StatusItemController::appName(const std::string& bundleID) {
    // A rule stored under the identifier an earlier release gave a running application is
    // shown with that application's name.
    for (const auto& app : workspace.runningApplications()) {
        if (app.bundleIdentifier != bundleID && app.legacyIdentifier != bundleID) continue;
        // The first match decides: if it has no name, the search stops and the installed location
        // is tried instead.
        if (app.localizedName) return app.localizedName;
        break;
    }
    auto location = workspace.urlForApplication(bundleID);
    if (!location) return std::nullopt;
    return workspace.displayNameAtPath(*location);
}

}  // namespace ostrel
