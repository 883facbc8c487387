// The tray item: icon state, the menu model rebuilt at every opening, the menu's commands, and
// hiding the icon until the pointer reaches the top strip of its display.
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
    static constexpr const char* toolTip = "Ostrel: auto-maximize windows";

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
    void toggleExcludeFrontmost(const std::optional<std::string>& bundleID);
    void removeExclusion(const std::optional<std::string>& bundleID);
    void toggleLogin();
    void toggleAutoHide();
    void toggleTopCenterMode();
    void toggleTopCenterFrontmost(const std::optional<std::string>& bundleID);
    void toggleFocusSizeMode();
    void toggleMaximizeFrontmost(const std::optional<std::string>& bundleID);
    // Stores the slider's value and returns the text of the value label ("%.0fs").
    std::string delaySliderChanged(double value);
    void quit();
    // With an opener, the menu has a "Preferences…" row that calls it.
    void setPreferencesOpener(std::function<void()> opener) { preferencesOpener = std::move(opener); }

    // The display name of an application: a running one's name, else the name of its
    // installed location; nothing when neither is known.
    std::optional<std::string> appName(const std::string& bundleID);

    // --- Icon. ---

    // Shows "warn", "paused" or "active"; touches the item only when the state changed.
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
    // Whether the pointer is in the top strip of its display: the panel's height (frame top
    // minus visible-frame top, or 24 points when that is not above 1) plus 2 points.
    static bool isInTopStrip(Point pointer, const std::vector<ScreenInfo>& screens,
                             const std::optional<ScreenInfo>& mainScreen);

private:
    // The frontmost application's bundle identifier and name, unless there is none, it has no
    // bundle identifier or it is this program.
    struct Frontmost {
        std::string bundleID;
        std::string name;
    };
    std::optional<Frontmost> frontmostOther();
    bool isOwnBundleID(const std::string& bundleID);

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
    std::vector<MonitorToken> hideMonitors;
    bool _menuIsOpen = false;
    std::unique_ptr<TimerHandle> pendingUnhideTimer;
    std::unique_ptr<TimerHandle> pendingHideTimer;
    std::function<void()> preferencesOpener;
};

}  // namespace ostrel
