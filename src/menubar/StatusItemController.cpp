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
    iconTimer = mainQueue.repeating(1.0, 1.0, [this] {
        refreshIcon();
        refreshGeometry();
        evaluateVisibility();
    });
    updateAutoHide();
}

StatusItemController::~StatusItemController() {
    iconTimer.reset();
    cancelTimers();
    removeMonitors();
    statusItem->setMenuCallbacks({}, {}, {});
}

void StatusItemController::refreshIcon() {
    if (!statusItem->hasButton()) return;
    const std::string name = !permissions.isTrusted() ? "warn" : engine.paused() ? "paused" : "active";
    if (name == _lastIconName) return;
    _lastIconName = name;
    statusItem->setToolTip(name == "warn"     ? untrustedToolTip
                           : name == "paused" ? pausedToolTip
                                              : activeToolTip);
    if (name == "warn") {
        statusItem->setIcon(StatusIcon::warn, untrustedTitle);
        statusItem->setDimmed(false);
    } else {
        // The realisation shows its fallback artwork when the elephant cannot be loaded.
        statusItem->setIcon(StatusIcon::elephant, "Ostrel");
        statusItem->setDimmed(name == "paused");
    }
}

void StatusItemController::togglePause() {
    const bool nowPaused = !engine.paused();
    engine.setPaused(nowPaused);
    engine.persistPaused();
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

void StatusItemController::toggleExcludeFrontmost(const std::optional<std::string>& bundleID) {
    if (!bundleID) return;
    const bool wasExcluded = engine.excludesBundleID(*bundleID);
    engine.toggleExclusion(*bundleID);
    tracker.trackEvent(wasExcluded ? "app_included" : "app_excluded");
}

void StatusItemController::removeExclusion(const std::optional<std::string>& bundleID) {
    if (!bundleID) return;
    engine.toggleExclusion(*bundleID);
    tracker.trackEvent("app_included");
}

void StatusItemController::toggleLogin() { loginItem.toggle(); }

void StatusItemController::toggleAutoHide() {
    defaults.setBool(autoHideIconKey, !defaults.boolForKey(autoHideIconKey));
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

void StatusItemController::toggleTopCenterFrontmost(const std::optional<std::string>& bundleID) {
    if (!bundleID) return;
    const bool wasOn = engine.topCentersBundleID(*bundleID);
    engine.toggleTopCenter(*bundleID);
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

void StatusItemController::toggleMaximizeFrontmost(const std::optional<std::string>& bundleID) {
    if (!bundleID) return;
    const bool wasOn = engine.maximizesBundleID(*bundleID);
    engine.toggleMaximizeApp(*bundleID);
    engine.reevaluateAll();
    tracker.trackEvent(wasOn ? "app_focus_allowed" : "app_always_maximize");
}

std::string StatusItemController::delaySliderChanged(double value) {
    defaults.setDouble(unhideDelayKey, value);
    return delayLabel(value);
}

void StatusItemController::quit() { application.terminate(); }

std::optional<std::string> StatusItemController::appName(const std::string& bundleID) {
    for (const auto& app : workspace.runningApplications()) {
        if (app.bundleIdentifier != bundleID) continue;
        if (app.localizedName) return app.localizedName;
        break;
    }
    auto location = workspace.urlForApplication(bundleID);
    if (!location) return std::nullopt;
    return workspace.displayNameAtPath(*location);
}

}  // namespace ostrel
