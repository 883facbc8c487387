// The tray item: icon state, the menu model rebuilt at every opening, the menu's commands, and
// hiding the icon until the pointer reaches the edge of the display where the tray is.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DisplayProvider.h"
#include "platform/InputEvents.h"
#include "platform/StatusBar.h"

namespace ostrel {

class Application;
class EngineSettingsControl;
class EventTracker;
class LoginItem;
class Permissions;
class SerialQueue;
class SystemInfo;
class TimerHandle;
class UserDefaults;
class Workspace;

// Everything runs on the main thread: construction, the menu callbacks, the commands and the
// timers (scheduled on the main queue). Closures handed to the queue, the input monitors and
// the status item call back into the controller only while it exists: the controller owns
// every timer handle, removes its monitors and clears the item's callbacks when destroyed.
class StatusItemController {
public:
    StatusItemController(EngineSettingsControl& engine, StatusBar& statusBar, Permissions& permissions,
                         LoginItem& loginItem, EventTracker& tracker, UserDefaults& defaults,
                         Workspace& workspace, DisplayProvider& displays, InputEvents& input,
                         SerialQueue& mainQueue, Application& application, SystemInfo& systemInfo);
    ~StatusItemController();
    StatusItemController(const StatusItemController&) = delete;
    StatusItemController& operator=(const StatusItemController&) = delete;

    // Settings keys owned by the tray item.
    static constexpr const char* autoHideIconKey = "autoHideIcon";
    static constexpr const char* unhideDelayKey = "unhideDelay";
    // The state as the menu's first row, the icon's description and the tool tip name it.
    static constexpr const char* activeTitle = "Ostrel: active";
    static constexpr const char* pausedTitle = "Ostrel: paused";
    // On X11 the program cannot manage windows when no window manager it can work with runs.
    static constexpr const char* untrustedTitle = "Ostrel: no supported window manager";
    static constexpr const char* untrustedCommand = "Check Window Manager\u2026";
    // Tool tips by icon state: what the program is doing right now.
    static constexpr const char* activeToolTip = "Ostrel: active \u2014 keeping windows maximized";
    static constexpr const char* pausedToolTip = "Ostrel: paused \u2014 windows are left alone";
    static constexpr const char* untrustedToolTip =
        "Ostrel: cannot manage windows \u2014 no supported window manager is running";
    // While standing aside for a tiling manager (named when it gives its name).
    static std::string standAsideToolTip(const std::string& manager);

    // --- Menu (StatusItemMenu.cpp). ---

    // The menu as it must look right now; built afresh every time the menu is about to open.
    std::vector<MenuItem> menuNeedsUpdate();
    void menuWillOpen();
    void menuDidClose();

    // --- Commands. Those taking a bundle identifier act on the represented object captured
    // when the menu was built and do nothing without one. ---
    void togglePause();
    void maximizeAll();
    void grantAccessibility();
    // `earlierID`: the identifier an earlier release gave the application. A rule stored under
    // it counts as the application's; turning the rule off removes it under both, turning it
    // on stores it under `bundleID` alone.
    void toggleExcludeFrontmost(const std::optional<std::string>& bundleID,
                                const std::optional<std::string>& earlierID = std::nullopt);
    void removeExclusion(const std::optional<std::string>& bundleID);
    void toggleLogin();
    void toggleAutoHide();
    void toggleTopCenterMode();
    void toggleTopCenterFrontmost(const std::optional<std::string>& bundleID,
                                  const std::optional<std::string>& earlierID = std::nullopt);
    void toggleFocusSizeMode();
    void toggleMaximizeFrontmost(const std::optional<std::string>& bundleID,
                                 const std::optional<std::string>& earlierID = std::nullopt);
    // Stores the slider's value and returns the text of the value label ("%.0fs").
    std::string delaySliderChanged(double value);
    void quit();
    // With an opener, the menu has a "Preferences…" row that calls it.
    void setPreferencesOpener(std::function<void()> opener) { preferencesOpener = std::move(opener); }

    // The display name of an application: a running one's name, else the name of its
    // installed location; nothing when neither is known.
    std::optional<std::string> appName(const std::string& bundleID);

    // --- Icon. ---

    // Shows "warn", "aside" (standing aside for a tiling manager), "paused" or "active" with the
    // matching tool tip; touches the item only when the state or the tool tip changed.
    void refreshIcon();
    const std::string& lastIconName() const { return _lastIconName; }

    // --- Auto-hide (IconAutoHide.cpp). ---

    // Reinstalls the pointer monitors for the current "autoHideIcon" and re-evaluates.
    void updateAutoHide();
    // Shows or hides the icon, now or after "unhideDelay" seconds, from the pointer position.
    void evaluateVisibility();
    bool menuIsOpen() const { return _menuIsOpen; }

    // "%.0fs" of a delay in seconds.
    static std::string delayLabel(double seconds);
    // The delay as used: "unhideDelay" clamped to the slider's 0…10 s; 0 when not a number.
    double unhideDelay();
    // The edge where the tray is: the icon's own, when the tray tells it; else the one edge of
    // the primary display where panels reserve room; else the top.
    static ScreenEdge trayEdge(std::optional<ScreenEdge> iconEdge, const std::optional<ScreenInfo>& primary);
    // Whether the pointer is in the strip along `edge` of its display (the first whose frame
    // holds it, else the main one): the room panels reserve there (or 24 points when that is
    // not above 1) plus 2 points, along the whole edge.
    static bool isInTrayStrip(Point pointer, ScreenEdge edge, const std::vector<ScreenInfo>& screens,
                              const std::optional<ScreenInfo>& mainScreen);
    // The edge the strip lies along now.
    ScreenEdge stripEdge() const { return edge; }

private:
    // The frontmost application's bundle identifier and name, unless there is none, it has no
    // bundle identifier or it is this program.
    struct Frontmost {
        std::string bundleID;
        std::string name;
        std::optional<std::string> earlierID;  // RunningApplication::legacyIdentifier
    };
    std::optional<Frontmost> frontmostOther();
    bool isOwnBundleID(const std::string& bundleID);

    // One of the per-application rule sets of the engine, read and toggled by identifier.
    using RuleQuery = bool (EngineSettingsControl::*)(const std::string&);
    using RuleToggle = void (EngineSettingsControl::*)(const std::string&);
    // Whether the rule holds for the application under either of its identifiers.
    bool ruleHolds(RuleQuery holds, const std::string& bundleID, const std::optional<std::string>& earlierID);
    // Turns the rule off under both identifiers when it holds, else on under `bundleID`; returns
    // whether it held.
    bool toggleRule(RuleQuery holds, RuleToggle toggle, const std::string& bundleID,
                    const std::optional<std::string>& earlierID);

    // Reads the displays and the icon's edge into the cache the pointer path uses.
    void refreshGeometry();
    bool pointerInStrip();
    void showIcon();
    void hideIcon();
    void cancelTimers();
    void removeMonitors();

    EngineSettingsControl& engine;
    Permissions& permissions;
    LoginItem& loginItem;
    EventTracker& tracker;
    UserDefaults& defaults;
    Workspace& workspace;
    DisplayProvider& displays;
    InputEvents& input;
    SerialQueue& mainQueue;
    Application& application;
    SystemInfo& systemInfo;

    std::unique_ptr<StatusItem> statusItem;
    std::unique_ptr<TimerHandle> iconTimer;
    std::string _lastIconName;
    std::string _lastToolTip;
    std::vector<MonitorToken> hideMonitors;
    bool _menuIsOpen = false;
    std::unique_ptr<TimerHandle> pendingUnhideTimer;
    std::unique_ptr<TimerHandle> pendingHideTimer;
    std::vector<ScreenInfo> cachedScreens;
    std::optional<ScreenInfo> cachedMainScreen;
    std::optional<ScreenEdge> iconEdge;
    ScreenEdge edge = ScreenEdge::top;
    std::function<void()> preferencesOpener;
};

}  // namespace ostrel
