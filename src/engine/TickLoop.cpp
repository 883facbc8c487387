// The engine's heartbeat: the repeating tick over every window, the out-of-turn ticks, passes
// that give way to prompt ticks between their rounds of writes, the display-reconfiguration
// window and the counters.
#include <algorithm>
#include <functional>
#include <vector>

#include "access/AX.h"
#include "access/DragMonitor.h"
#include "diagnostics/DiagnosticLog.h"
#include "engine/BuiltInLists.h"
#include "engine/LogText.h"
#include "engine/MaximizeEngine.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"
#include "platform/Clock.h"
#include "platform/Workspace.h"

namespace ostrel {

namespace {

// Any strict total order over window keys serves the pruning's look-up.
bool keyOrder(const WindowKey& a, const WindowKey& b) {
    const std::less<const WindowAccess*> before;
    if (a.element.access != b.element.access) return before(a.element.access, b.element.access);
    return a.element.id < b.element.id;
}

// One candidate window of an application, read once for the whole pass.
struct Candidate {
    Element window;
    WindowFacts facts;
};

}  // namespace

void MaximizeEngine::start() {
    if (timer) return;  // started once; a second call keeps the running timer
    std::weak_ptr<char> alive = lifeToken;
    timer = queue.repeating(tuning.firstTickDelay, tuning.interval, [this, alive] {
        if (alive.expired()) return;
        runPass(false, Yield::toPromptTicks);
    });
    // Published after the preferences were loaded, so that a request seeing it sees them too.
    prompts.setAccepting(placeNewWindowsAtOnce);
}

void MaximizeEngine::afterNextTick(std::function<void()> done) {
    std::weak_ptr<char> alive = lifeToken;
    // Queued, so that a tick already under way when the call came does not count.
    queue.async([this, alive, done = std::move(done)]() mutable {
        if (alive.expired()) return;
        tickWaiters.push_back(std::move(done));
    });
}

bool MaximizeEngine::sizesInCells(const RunningApplication& app, const std::string& bid) const {
    return cellSnap.contains(bid, app.legacyIdentifier) || BuiltInLists::isTerminalByCategory(app.categories);
}

bool MaximizeEngine::isCandidateWindow(const WindowFacts& facts) {
    return facts.kind == WindowKind::standard && !facts.minimized && !facts.fullScreen && facts.movable;
}

bool MaximizeEngine::writtenByPassGivingWay(const Element& window) const {
    return std::any_of(givenWay.begin(), givenWay.end(),
                       [&](const std::shared_ptr<Pass>& pass) { return pass->writer.writes(window); });
}

void MaximizeEngine::notifyWaiters(std::vector<std::function<void()>>& waiters) {
    auto due = std::move(waiters);
    waiters.clear();
    for (auto& done : due) done();
}

void MaximizeEngine::tick(bool force) { runPass(force, Yield::never); }

void MaximizeEngine::runPass(bool force, Yield yield) {
    auto pass = std::make_shared<Pass>(tuning);
    pass->yield = yield;
    // Whoever waits for a pass hears of it once this one ends; those who asked later wait for
    // the next one.
    pass->waiters = std::move(tickWaiters);
    tickWaiters.clear();

    // Consumed by the first call, even one that stops at the pause check.
    const PassStart start = firstTick ? PassStart::first : PassStart::later;
    firstTick = false;

    // Untrusted (or standing aside for a manager that arranges windows itself): hands off.
    // Windows met meanwhile are met anew once trust comes.
    if (!trustGate.open()) {
        states.clear();
        cannotFillTotal.store(0);
        notifyWaiters(pass->waiters);
        return;
    }
    if (!force && paused()) {
        notifyWaiters(pass->waiters);
        return;
    }

    EvaluationContext context;
    context.button = dragMonitor.isMouseDown() ? ButtonState::down : ButtonState::up;
    context.start = start;
    context.gate = force ? Gate::forced : Gate::stability;
    const bool topCenterModeNow = topCenterMode();
    const bool focusSizeNow = focusSizeBigDisplays();

    // The keys handled this tick; sorted after the walk for the pruning below.
    std::vector<WindowKey> seen;
    seen.reserve(states.size() + 16);
    std::vector<Candidate> candidates;  // one application's; reused across applications
    const std::string noBundleID;
    // Frames are decided over the whole walk and written together after it, so that windows
    // slow to answer wait side by side instead of one after another.
    walking = pass.get();

    for (const RunningApplication& app : workspace.runningApplications()) {
        if (app.activationPolicy != ActivationPolicy::regular) continue;
        const std::string& bid = app.bundleIdentifier ? *app.bundleIdentifier : noBundleID;
        // An application without identifier is never taken for the program itself.
        if (!bid.empty() && bid == selfBundleIdentifier) continue;

        const AppRules appRules = rules.rulesFor(app, bid);
        if (!EngineRules::visitsApplication(appRules, topCenterModeNow)) continue;
        if (app.pid < 1) continue;

        candidates.clear();
        for (const Element& window : AX::windows(windowAccess, app.pid)) {
            auto facts = AX::facts(window);
            if (facts && isCandidateWindow(*facts))
                candidates.push_back(Candidate{window, std::move(*facts)});
        }
        const auto windowCount = static_cast<std::int64_t>(candidates.size());
        if (windowCount == 0) continue;

        for (const Candidate& candidate : candidates) {
            const Element& window = candidate.window;
            // Looked up per window: an earlier window of the application may have just taught
            // that it sizes in cells.
            const auto knownCellSnap = [&] { return sizesInCells(app, bid); };
            // An earlier window of the application still in the batch may teach that it sizes
            // in cells, which decides whether this one is focus-sized: carry the batch out first.
            if (focusSizeNow && !appRules.maximizeApp && !bid.empty() && !knownCellSnap() &&
                pass->bidsInBatch.count(bid) != 0) {
                pass->writer.runToEnd();
                pass->bidsInBatch.clear();
            }
            const auto handling = EngineRules::handlingFor(appRules, candidate.facts.resizable,
                                                           knownCellSnap(), topCenterModeNow, focusSizeNow);
            if (!handling) continue;  // not handled this tick; its state is pruned below
            WindowKey key(window);
            seen.push_back(key);
            // A window still being written by a pass that gave way is that pass's to judge.
            if (writtenByPassGivingWay(window)) continue;
            context.centring = handling->topCenter       ? Centring::topCenter
                               : handling->focusEligible ? Centring::focusOnLargeDisplay
                                                         : Centring::none;
            evaluate(WindowSubject{window, candidate.facts, key, bid, app.legacyIdentifier, windowCount},
                     context);
        }
    }
    walking = nullptr;

    const double now = clock.uptime();
    if (now >= reconfiguringUntil) {
        // Outside a reconfiguration window, windows not handled this tick lose their state;
        // inside it, windows that vanish while displays come and go keep theirs. The writes
        // still to come are all to windows handled this tick, whose states stay.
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

    carryOutRounds(pass);
}

void MaximizeEngine::carryOutRounds(const std::shared_ptr<Pass>& pass) {
    while (pass->writer.writeRound()) {
        // A round may have waited on windows that never answer: a prompt tick for a new window
        // goes first, and the pass goes on from the queue after it.
        if (pass->yield == Yield::toPromptTicks && prompts.wantsTurn()) {
            givenWay.push_back(pass);
            std::weak_ptr<char> alive = lifeToken;
            queue.async([this, alive, pass] {
                if (alive.expired()) return;
                resumePass(pass);
            });
            return;
        }
    }
    endPass(*pass);
}

void MaximizeEngine::resumePass(const std::shared_ptr<Pass>& pass) {
    std::erase(givenWay, pass);
    // Trust may have gone meanwhile: then nothing more is written, judged or counted.
    if (!trustGate.open()) {
        pass->writer.abandon();
        notifyWaiters(pass->waiters);
        return;
    }
    carryOutRounds(pass);
}

void MaximizeEngine::endPass(Pass& pass) {
    pass.writer.finish();
    std::int64_t cannotFill = 0;
    for (const auto& [key, state] : states) {
        if (state->disposition == Disposition::cannotFill) ++cannotFill;
    }
    cannotFillTotal.store(cannotFill);
    notifyWaiters(pass.waiters);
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
        runPass(true, Yield::toPromptTicks);
    });
}

void MaximizeEngine::reevaluateAll() {
    std::weak_ptr<char> alive = lifeToken;
    queue.async([this, alive] {
        if (alive.expired()) return;
        // The click that asked for it (a menu item) is not the user arranging a window.
        handIgnoredBefore = clock.uptime();
        states.clear();
        runPass(true, Yield::toPromptTicks);
    });
}

void MaximizeEngine::noteDisplayConfigChange() {
    std::weak_ptr<char> alive = lifeToken;
    queue.async([this, alive] {
        if (alive.expired()) return;
        reconfiguringUntil = clock.uptime() + tuning.reconfigureSettle;
        handIgnoredBefore = clock.uptime();
        diag.log("display reconfigure — observe-only for " + LogText::seconds(tuning.reconfigureSettle) +
                 "s");
    });
}

}  // namespace ostrel
