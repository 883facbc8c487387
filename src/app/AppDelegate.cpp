// The launch and quit sequences.
#include "app/AppDelegate.h"

#include <charconv>
#include <cmath>

#include "access/AX.h"

namespace ostrel {

// Runs the launch sequence over the collaborators it is handed, and the quit sequence from a
// will-terminate observer registered during launch. Launch sets the window timeout, empties and
// refills the log, restores preferences, and then starts the engine. Callbacks that can outlive
// the delegate carry a weak copy of lifeToken and check it before acting. The static text helpers
// build the screen lines written to the log.
AppDelegate::AppDelegate(AppDelegateCollaborators collaborators) : c(std::move(collaborators)) {}

AppDelegate::~AppDelegate() = default;

std::string AppDelegate::decimal(double value) {
    char buffer[64];
    // to_chars gives 1440 as "1440", which becomes "1440.0" below; 0.25 and 1e+30 already hold a
    // '.' or an 'e' and stay as they are, as do inf and nan.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string AppDelegate::rectText(const Rect& r) {
    return "(" + decimal(r.origin.x) + ", " + decimal(r.origin.y) + ", " + decimal(r.size.width) + ", " +
           decimal(r.size.height) + ")";
}

std::string AppDelegate::screenLine(std::size_t index, const ScreenInfo& screen) {
    return "screen[" + std::to_string(index) + "] frame=" + rectText(screen.frame) +
           " visible=" + rectText(screen.visibleFrame) + " scale=" + decimal(screen.backingScaleFactor);
}

void AppDelegate::applicationDidFinishLaunching() {
    // Before any other window request.
    AX::setGlobalMessagingTimeout(c.windowAccess, 0.25f);
    c.diag.reset();
    c.screens.refresh();
    const auto screens = c.displays.screens();
    for (std::size_t i = 0; i < screens.size(); ++i) c.diag.log(screenLine(i, screens[i]));

    std::weak_ptr<char> alive = lifeToken;
    // The cache follows the displays even without the delegate; the engine only while it exists.
    c.displays.setChangeHandler([&screens = c.screens, &engine = c.engine, alive] {
        screens.refresh();
        if (alive.lock()) engine.noteDisplayConfigChange();
    });

    c.dragMonitor.start();
    c.loginItem.configureAtLaunch();
    c.engine.loadPrefs();

    c.analytics.start();
    if (c.analytics.isEnabled()) {
        c.application.addWillTerminateObserver([&analytics = c.analytics, alive] {
            if (alive.lock()) analytics.appWillTerminate();
        });
    }

    // Calling an empty std::function would throw, so a missing factory leaves the controller null
    // and launch continues.
    statusController = c.makeStatusController ? c.makeStatusController() : nullptr;

    // Launch goes on either way: untrusted, the engine sees no windows until trust is granted.
    if (!c.permissions.isTrusted()) c.permissions.requestTrust();

    c.engine.start();

    c.application.addWillTerminateObserver([this, alive] {
        if (alive.lock()) willTerminate();
    });

    updater = std::make_unique<UpdaterController>(c.updateFramework, c.mainQueue);
}

void AppDelegate::willTerminate() {
    // Recorded before the flush below, so that the session's totals are among the events it sends.
    c.analytics.trackEvent("session_ended", {{"windows_maximized", c.engine.windowsMaximizedCount()},
                                             {"cannot_fill", c.engine.cannotFillCount()}});
    c.placements.flushNow();
    c.analytics.flush();
}

}  // namespace ostrel
