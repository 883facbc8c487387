// The engine's heartbeat: the repeating tick over every window, the out-of-turn ticks, the
// display-reconfiguration window and the counters.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "access/AX.h"
#include "access/DragMonitor.h"
#include "diagnostics/DiagnosticLog.h"
#include "engine/MaximizeEngine.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"
#include "platform/Clock.h"
#include "platform/Workspace.h"

namespace ostrel {

namespace {

// Delay of the first tick after start().
constexpr double kFirstTickDelay = 0.3;

// A number of seconds as the log shows it: shortest decimal form, with ".0" for whole numbers.
std::string secondsText(double seconds) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, result.ptr);
    if (std::isfinite(seconds) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Whether the attribute reads as exactly this string (an absent or non-string value does not).
// Compares in place: every candidate test runs for every window at every tick.
bool hasStringValue(const Element& window, std::string_view attribute, std::string_view expected) {
    const auto value = AX::copyAttribute(window, attribute);
    if (!value) return false;
    const auto* text = std::get_if<std::string>(&*value);
    return text && *text == expected;
}

// Any strict total order over window keys serves the pruning's look-up.
bool keyOrder(const WindowKey& a, const WindowKey& b) {
    const std::less<const WindowAccess*> before;
    if (a.element.access != b.element.access) return before(a.element.access, b.element.access);
    return a.element.id < b.element.id;
}

}  // namespace

void MaximizeEngine::start() {
    if (timer) return;  // started once; a second call keeps the running timer
    std::weak_ptr<char> alive = lifeToken;
    timer = queue.repeating(kFirstTickDelay, interval, [this, alive] {
        if (alive.expired()) return;
        tick(false);
    });
    // Published after the preferences were loaded, so that a request seeing it sees them too.
    acceptsPromptTicks.store(placeNewWindowsAtOnce, std::memory_order_release);
}

void MaximizeEngine::requestPromptTick() {
    if (!acceptsPromptTicks.load(std::memory_order_acquire)) return;
    // One queued request serves every request made before it is taken up.
    if (promptRequestQueued.exchange(true)) return;
    std::weak_ptr<char> alive = lifeToken;
    queue.async([this, alive] {
        if (alive.expired()) return;
        takePromptRequest();
    });
}

std::function<void()> MaximizeEngine::promptTickRequester() {
    return [relay = promptRelay] {
        std::lock_guard guard(relay->mutex);
        if (relay->engine) relay->engine->requestPromptTick();
    };
}

void MaximizeEngine::afterNextTick(std::function<void()> done) {
    std::weak_ptr<char> alive = lifeToken;
    // Queued, so that a tick already under way when the call came does not count.
    queue.async([this, alive, done = std::move(done)]() mutable {
        if (alive.expired()) return;
        tickWaiters.push_back(std::move(done));
    });
}

void MaximizeEngine::takePromptRequest() {
    promptRequestQueued.store(false);
    if (promptTickWaiting) return;  // the tick already arranged will see this window too
    const double wait = lastPromptTickAt + promptTickSpacing - clock.uptime();
    if (wait <= 0) {
        runPromptTick();
        return;
    }
    promptTickWaiting = true;
    std::weak_ptr<char> alive = lifeToken;
    promptTimer = queue.after(wait, [this, alive] {
        if (alive.expired()) return;
        promptTickWaiting = false;
        runPromptTick();
    });
}

void MaximizeEngine::runPromptTick() {
    lastPromptTickAt = clock.uptime();
    tick(false);
}

bool MaximizeEngine::visitsApplication(const AppRules& rules, bool topCenterMode) {
    if (!rules.excluded || rules.topCenterApp) return true;
    return rules.defaultListed && topCenterMode;
}

MaximizeEngine::AppRules MaximizeEngine::rulesFor(const RunningApplication& app, const std::string& bid) {
    // Rules stored under the identifier an earlier release used still apply.
    const auto listed = [&](const std::set<std::string>& set) {
        return contains(set, bid) || (app.legacyIdentifier && contains(set, *app.legacyIdentifier));
    };
    AppRules rules;
    rules.excluded = listed(_excluded);
    rules.topCenterApp = listed(_topCenterApps);
    rules.defaultListed = defaultExcludedBundleIDs().count(bid) != 0 || isUtilityByCategory(app.categories);
    rules.maximizeApp = listed(_maximizeApps);
    return rules;
}

bool MaximizeEngine::sizesInCells(const RunningApplication& app, const std::string& bid) const {
    return isCellSnapApp(bid, app.legacyIdentifier) || isTerminalByCategory(app.categories);
}

std::optional<MaximizeEngine::WindowHandling> MaximizeEngine::handlingFor(const AppRules& rules,
                                                                          bool sizeSettable, bool cellSnapApp,
                                                                          bool topCenterMode,
                                                                          bool focusSizeMode) {
    if (rules.topCenterApp || (topCenterMode && (rules.defaultListed || !sizeSettable))) {
        return WindowHandling{.topCenter = true, .focusEligible = false};
    }
    if (rules.excluded || !sizeSettable) return std::nullopt;
    return WindowHandling{.topCenter = false,
                          .focusEligible = focusSizeMode && !rules.maximizeApp && !cellSnapApp};
}

bool MaximizeEngine::isCandidateWindow(const Element& window) {
    if (!hasStringValue(window, "AXRole", "AXWindow")) return false;
    if (!hasStringValue(window, "AXSubrole", "AXStandardWindow")) return false;
    if (AX::boolean(window, "AXMinimized")) return false;
    if (AX::boolean(window, "AXFullScreen")) return false;
    return AX::isSettable(window, "AXPosition");
}

void MaximizeEngine::tick(bool force) {
    // Whoever waits for a pass hears of it once this one ends, by whichever return it ends.
    struct WaitersAtEnd {
        std::vector<std::function<void()>>& waiters;
        ~WaitersAtEnd() {
            auto due = std::move(waiters);
            waiters.clear();
            for (auto& done : due) done();
        }
    } waitersAtEnd{tickWaiters};

    // Consumed by the first call, even one that stops at the pause check.
    const bool isFirstTick = firstTick;
    firstTick = false;

    // Untrusted (or standing aside for a manager that arranges windows itself): hands off.
    // Windows met meanwhile are met anew once trust comes.
    if (!trustGate.open()) {
        publishOpeningPolicy(false);
        states.clear();
        std::lock_guard guard(lock);
        _cannotFillCount = 0;
        return;
    }

    publishOpeningPolicy(true);
    if (!force && paused()) return;

    const bool mouseDown = dragMonitor.isMouseDown();
    const bool topCenterModeNow = topCenterMode();
    const bool focusSizeNow = focusSizeBigDisplays();

    // The keys handled this tick; sorted after the walk for the pruning below.
    std::vector<WindowKey> seen;
    seen.reserve(states.size() + 16);
    std::vector<Element> windows;  // one application's candidates; reused across applications
    const std::string noBundleID;
    // Frames are decided over the whole walk and written together after it, so that windows
    // slow to answer wait side by side instead of one after another.
    collectingFrameApplies = true;

    for (const RunningApplication& app : workspace.runningApplications()) {
        if (app.activationPolicy != ActivationPolicy::regular) continue;
        const std::string& bid = app.bundleIdentifier ? *app.bundleIdentifier : noBundleID;
        // An application without identifier is never taken for the program itself.
        if (!bid.empty() && bid == selfBundleIdentifier) continue;

        const AppRules rules = rulesFor(app, bid);
        if (!visitsApplication(rules, topCenterModeNow)) continue;
        if (app.pid < 1) continue;

        windows.clear();
        for (const Element& window : AX::windows(windowAccess, app.pid)) {
            if (isCandidateWindow(window)) windows.push_back(window);
        }
        const auto windowCount = static_cast<std::int64_t>(windows.size());
        if (windowCount == 0) continue;

        for (const Element& window : windows) {
            // Looked up per window: an earlier window of the application may have just taught
            // that it sizes in cells.
            const auto knownCellSnap = [&] { return sizesInCells(app, bid); };
            // An earlier window of the application still in the batch may teach that it sizes
            // in cells, which decides whether this one is focus-sized: carry the batch out first.
            if (focusSizeNow && !rules.maximizeApp && !bid.empty() && !knownCellSnap() &&
                std::any_of(frameApplies.begin(), frameApplies.end(),
                            [&](const FrameApply& pending) { return pending.bid == bid; }))
                flushFrameApplies();
            const bool cellSnapApp = knownCellSnap();
            const bool sizeSettable = AX::isSettable(window, "AXSize");
            const auto handling =
                handlingFor(rules, sizeSettable, cellSnapApp, topCenterModeNow, focusSizeNow);
            if (!handling) continue;  // not handled this tick; its state is pruned below
            WindowKey key(window);
            seen.push_back(key);
            evaluate(window, key, bid, app.legacyIdentifier, windowCount, handling->topCenter,
                     handling->focusEligible, mouseDown, isFirstTick, force);
        }
    }

    collectingFrameApplies = false;
    flushFrameApplies();

    const double now = clock.uptime();
    if (now >= reconfiguringUntil) {
        // Outside a reconfiguration window, windows not handled this tick lose their state;
        // inside it, windows that vanish while displays come and go keep theirs.
        std::sort(seen.begin(), seen.end(), keyOrder);
        std::erase_if(states, [&seen](const auto& entry) {
            return !std::binary_search(seen.begin(), seen.end(), entry.first, keyOrder);
        });
        if (wasReconfiguring) {
            for (auto& [key, state] : states) state->needsStoreReadopt = true;
            diag.log("config settled — re-adopting " + std::to_string(states.size()) + " windows");
        }
    }
    wasReconfiguring = now < reconfiguringUntil;

    std::int64_t cannotFill = 0;
    for (const auto& [key, state] : states) {
        if (state->disposition == Disposition::cannotFill) ++cannotFill;
    }
    std::lock_guard guard(lock);
    _cannotFillCount = cannotFill;
}

void MaximizeEngine::tickNow(bool force) {
    queue.sync([this, force] { tick(force); });
}

void MaximizeEngine::maximizeAllNow() {
    std::weak_ptr<char> alive = lifeToken;
    queue.async([this, alive] {
        if (alive.expired()) return;
        if (!trustGate.open()) return;  // nothing is forgotten while nothing may be written
        placements.removeConfig(screens.configSignature());
        handIgnoredBefore = clock.uptime();
        states.clear();
        tick(true);
    });
}

void MaximizeEngine::reevaluateAll() {
    std::weak_ptr<char> alive = lifeToken;
    queue.async([this, alive] {
        if (alive.expired()) return;
        // The click that asked for it (a menu item) is not the user arranging a window.
        handIgnoredBefore = clock.uptime();
        states.clear();
        tick(true);
    });
}

void MaximizeEngine::noteDisplayConfigChange() {
    std::weak_ptr<char> alive = lifeToken;
    queue.async([this, alive] {
        if (alive.expired()) return;
        reconfiguringUntil = clock.uptime() + reconfigureSettle;
        handIgnoredBefore = clock.uptime();
        diag.log("display reconfigure — observe-only for " + secondsText(reconfigureSettle) + "s");
    });
}

std::int64_t MaximizeEngine::cannotFillCount() {
    std::lock_guard guard(lock);
    return _cannotFillCount;
}

std::int64_t MaximizeEngine::windowsMaximizedCount() {
    std::lock_guard guard(lock);
    return _windowsMaximized;
}

}  // namespace ostrel
