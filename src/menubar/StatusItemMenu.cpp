// The tray menu: built from the current state each time it is about to open.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "menubar/EngineSettingsControl.h"
#include "menubar/StatusItemController.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "session/LoginItem.h"
#include "session/Permissions.h"

namespace ostrel {

namespace {

// Typographic quotation marks around an application name.
constexpr const char* openQuote = "\u201C";
constexpr const char* closeQuote = "\u201D";

// Makes a row that only reads as text: it is disabled and gets no action.
MenuItem info(std::string title) {
    MenuItem item;
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

// Wraps an action without arguments in the signature that menu rows call. The optional string
// handed to a row is dropped here, so use appCommand when the handler needs it.
MenuItem command(std::string title, std::function<void()> action) {
    MenuItem item;
    item.title = std::move(title);
    item.action = [action = std::move(action)](const std::optional<std::string>&) { action(); };
    return item;
}

// Unlike command, this leaves the action its argument and stores the identifier in the row as
// representedObject.
MenuItem appCommand(std::string title, const std::string& bundleID,
                    std::function<void(const std::optional<std::string>&)> action) {
    MenuItem item;
    item.title = std::move(title);
    item.representedObject = bundleID;
    item.action = std::move(action);
    return item;
}

// An empty name drops the parentheses, so a manager that is detected but not named still gives a
// complete sentence.
std::string standAsideLine(const std::string& manager) {
    return "Ostrel: stands aside for a tiling manager" +
           (manager.empty() ? std::string() : " (" + manager + ")");
}

// A count of 1 gives "1 window can’t be maximized", 3 gives "3 windows can’t be maximized". The
// menu asks for this line only from 1 upwards.
std::string cannotMaximizeLine(std::int64_t count) {
    return std::to_string(count) + " window" + (count == 1 ? "" : "s") + " can\u2019t be maximized";
}

}  // namespace

std::string StatusItemController::delayLabel(double seconds) {
    char text[64];
    // Rounds to whole seconds for display only: 2.4 shows as "2s" while the stored delay stays
    // 2.4.
    std::snprintf(text, sizeof text, "%.0fs", seconds);
    return text;
}

double StatusItemController::unhideDelay() {
    const double value = defaults.doubleForKey(unhideDelayKey);
    // Only the slider writes this key, within 0…10 s; a hand-edited value outside that range
    // (or not a number) must not leave the icon hidden for good or schedule an unbounded timer.
    if (!std::isfinite(value)) return 0;
    // Clamping turns 25 into 10 and -3 into 0. It has to follow the finite check, because
    // std::clamp hands a NaN back unchanged.
    return std::clamp(value, 0.0, 10.0);
}

// The identifier reported by the system decides when there is one; the engine's is consulted only
// if that is missing or empty. With neither known the answer is false, so no application is taken
// for this one.
bool StatusItemController::isOwnBundleID(const std::string& bundleID) {
    if (auto own = systemInfo.bundleIdentifier(); own && !own->empty()) return bundleID == *own;
    const std::string self = engine.selfBundleID();
    return !self.empty() && bundleID == self;
}

std::optional<StatusItemController::Frontmost> StatusItemController::frontmostOther() {
    auto app = workspace.frontmostApplication();
    // An application without an identifier is passed over too, since the rules in the menu are
    // keyed by it.
    if (!app || !app->bundleIdentifier || isOwnBundleID(*app->bundleIdentifier)) return std::nullopt;
    return Frontmost{*app->bundleIdentifier, app->localizedName.value_or(*app->bundleIdentifier),
                     app->legacyIdentifier};
}

std::vector<MenuItem> StatusItemController::menuNeedsUpdate() {
    // Trust and pause are read once here, so that the title, the information rows and the enabled
    // flags of one menu agree with each other. The row actions capture this, so the controller
    // must outlive the menu it returns.
    const bool trusted = permissions.isTrusted();
    const bool paused = engine.paused();
    // Standing aside for a tiling manager is not something trust could be granted for.
    const std::optional<std::string> tiler = trusted ? std::nullopt : permissions.tilingManager();
    std::vector<MenuItem> menu;

    // The order of the cases matters: a tiling manager comes before missing trust, and missing
    // trust before a pause. An engine that is both untrusted and paused therefore shows the
    // untrusted title.
    menu.push_back(info(tiler      ? standAsideLine(*tiler)
                        : !trusted ? untrustedTitle
                        : paused   ? pausedTitle
                                   : activeTitle));
    if (!trusted && !tiler) {
        if (auto reason = permissions.unavailableReason()) menu.push_back(info(*reason));
    }
    if (trusted && !paused)
        menu.push_back(info("Keeps your app windows maximized, except ones you\u2019ve snapped."));
    if (trusted) {
        // Asked for even while paused, unlike the line above; a count of zero adds no row.
        const std::int64_t unfillable = engine.cannotFillCount();
        if (unfillable >= 1) menu.push_back(info(cannotMaximizeLine(unfillable)));
    }
    menu.push_back(MenuItem::separator());

    if (!trusted && !tiler) {
        menu.push_back(command(untrustedCommand, [this] { grantAccessibility(); }));
        menu.push_back(MenuItem::separator());
    }
    // Stays enabled without trust, whereas Maximize All below is disabled then.
    menu.push_back(command(paused ? "Resume" : "Pause", [this] { togglePause(); }));
    auto maximizeAllItem = command("Maximize All Windows Now", [this] { maximizeAll(); });
    maximizeAllItem.enabled = trusted;
    menu.push_back(std::move(maximizeAllItem));
    menu.push_back(MenuItem::separator());

    if (auto front = frontmostOther()) {
        // The rows speak of the application's one identifier; a rule an earlier release stored
        // under its former one shows as the application's, and goes with it when turned off.
        const std::string& id = front->bundleID;
        // The three actions below capture this by value, because front is gone by the time a row
        // is clicked.
        const std::optional<std::string> earlier = front->earlierID;
        const std::string quoted = std::string(openQuote) + front->name + closeQuote;
        // ruleHolds takes the rule to test as a pointer to member and looks under both
        // identifiers. This rule shows in the wording of its row, "Manage" when excluded, while
        // the next two use a check mark.
        const bool excluded = ruleHolds(&EngineSettingsControl::excludesBundleID, id, earlier);
        menu.push_back(
            appCommand((excluded ? "Manage " : "Don\u2019t Manage ") + quoted, id,
                       [this, earlier](const auto& bid) { toggleExcludeFrontmost(bid, earlier); }));
        auto topCenter = appCommand("Top-Center " + quoted, id, [this, earlier](const auto& bid) {
            toggleTopCenterFrontmost(bid, earlier);
        });
        topCenter.checked = ruleHolds(&EngineSettingsControl::topCentersBundleID, id, earlier);
        menu.push_back(std::move(topCenter));
        auto alwaysMaximize = appCommand("Always Maximize " + quoted, id, [this, earlier](const auto& bid) {
            toggleMaximizeFrontmost(bid, earlier);
        });
        alwaysMaximize.checked = ruleHolds(&EngineSettingsControl::maximizesBundleID, id, earlier);
        menu.push_back(std::move(alwaysMaximize));
    }

    auto excludedIDs = engine.excludedBundleIDs();
    if (!excludedIDs.empty()) {
        // Sorted by identifier, not by the name displayed, so the names themselves may appear out
        // of alphabetical order.
        std::sort(excludedIDs.begin(), excludedIDs.end());
        MenuItem excludedApps;
        excludedApps.title = "Excluded Apps";
        // Each entry shows the application's name, or the bare identifier when no name is found.
        // Choosing an entry lifts that exclusion, which is why all of them are checked.
        for (const auto& id : excludedIDs) {
            auto entry =
                appCommand(appName(id).value_or(id), id, [this](const auto& bid) { removeExclusion(bid); });
            entry.checked = true;
            excludedApps.submenu.push_back(std::move(entry));
        }
        menu.push_back(std::move(excludedApps));
    }
    menu.push_back(MenuItem::separator());

    auto login = command("Launch at Login", [this] { toggleLogin(); });
    login.checked = loginItem.isEnabled();
    menu.push_back(std::move(login));
    // A setting that was not stored counts as off.
    const bool autoHide = defaults.boolValue(autoHideIconKey).value_or(false);
    auto hideIcon = command("Hide Icon Until Hover", [this] { toggleAutoHide(); });
    hideIcon.checked = autoHide;
    menu.push_back(std::move(hideIcon));

    // The slider's bounds must match the clamp in unhideDelay; a wider slider would offer values
    // that are cut back when read.
    MenuItem delayRow;
    delayRow.kind = MenuItem::Kind::slider;
    delayRow.slider.label = "Show/hide delay";
    delayRow.slider.minValue = 0;
    delayRow.slider.maxValue = 10;
    delayRow.slider.value = unhideDelay();
    delayRow.slider.valueLabel = delayLabel(delayRow.slider.value);
    // With hiding off the row is only dimmed; nothing here disables the slider.
    delayRow.slider.opacity = autoHide ? 1.0 : 0.4;
    delayRow.slider.onChange = [this](double value) { return delaySliderChanged(value); };
    menu.push_back(std::move(delayRow));

    auto topCenterMode = command("Smaller Windows Top Centered", [this] { toggleTopCenterMode(); });
    topCenterMode.checked = engine.topCenterMode();
    // Without trust the row is disabled but still shows the current mode through its check mark.
    topCenterMode.enabled = trusted;
    menu.push_back(std::move(topCenterMode));
    auto focusSize = command("Focus-Size on Large Displays", [this] { toggleFocusSizeMode(); });
    focusSize.checked = engine.focusSizeBigDisplays();
    focusSize.enabled = trusted;
    menu.push_back(std::move(focusSize));
    // The row exists only if an opener is set while the menu is built. The action reads the member
    // again when clicked, so it must still be set then.
    if (preferencesOpener) menu.push_back(command("Preferences\u2026", [this] { preferencesOpener(); }));
    menu.push_back(MenuItem::separator());

    menu.push_back(info("Ostrel " + systemInfo.shortVersionString().value_or("")));
    auto quitItem = command("Quit Ostrel", [this] { quit(); });
    quitItem.keyEquivalent = "q";
    menu.push_back(std::move(quitItem));
    return menu;
}

void StatusItemController::menuWillOpen() {
    // The flag changes before the evaluation, so that visibility is judged with the menu already
    // open; menuDidClose keeps the same order.
    _menuIsOpen = true;
    evaluateVisibility();
}

void StatusItemController::menuDidClose() {
    _menuIsOpen = false;
    refreshIcon();
    evaluateVisibility();
}

}  // namespace ostrel
