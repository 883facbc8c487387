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

bool MaximizeEngine::heldByPassGivingWay(const Element& window) const {
    return std::any_of(givenWay.begin(), givenWay.end(), [&](const std::shared_ptr<Pass>& pass) {
        return pass->writer.writes(window) ||
               std::any_of(pass->jobs.begin() + static_cast<std::ptrdiff_t>(pass->nextJob), pass->jobs.end(),
                           [&](const Pass::Job& job) { return job.window == window; });
    });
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
        publishOpeningPolicy(false);
        states.clear();
        cannotFillTotal.store(0);
        notifyWaiters(pass->waiters);
        return;
    }
    publishOpeningPolicy(true);
    if (!force && paused()) {
        notifyWaiters(pass->waiters);
        return;
    }

    pass->context.button = dragMonitor.isMouseDown() ? ButtonState::down : ButtonState::up;
    pass->context.start = start;
    pass->context.gate = force ? Gate::forced : Gate::stability;
    pass->topCenterMode = topCenterMode();
    pass->focusSize = focusSizeBigDisplays();

    // Every candidate window of every visited application, each read once.
    for (const RunningApplication& app : workspace.runningApplications()) {
        if (app.activationPolicy != ActivationPolicy::regular) continue;
        std::string bid = app.bundleIdentifier.value_or("");
        // An application without identifier is never taken for the program itself.
        if (!bid.empty() && bid == selfBundleID()) continue;
        const AppRules appRules = rules.rulesFor(app, bid);
        if (!bid.empty()) seenDefaultListed[bid] = appRules.defaultListed;
        if (!EngineRules::visitsApplication(appRules, pass->topCenterMode)) continue;
        if (app.pid < 1) continue;

        const std::size_t first = pass->jobs.size();
        for (const Element& window : AX::windows(windowAccess, app.pid)) {
            auto facts = AX::facts(window);
            if (facts && isCandidateWindow(*facts))
                pass->jobs.push_back(Pass::Job{window, std::move(*facts), pass->apps.size()});
        }
        if (pass->jobs.size() == first) continue;
        pass->apps.push_back(
            Pass::App{app, std::move(bid), appRules, static_cast<std::int64_t>(pass->jobs.size() - first)});
    }
    pass->seen.reserve(states.size() + 16);
    continuePass(pass);
}

bool MaximizeEngine::writeRounds(const std::shared_ptr<Pass>& pass) {
    while (pass->writer.writeRound()) {
        // A round may have waited on windows that never answer: a prompt tick for a new window
        // goes first, and the pass goes on from the queue after it.
        if (pass->yield == Yield::toPromptTicks && prompts.wantsTurn()) {
            givenWay.push_back(pass);
            pass->gaveWay = true;
            std::weak_ptr<char> alive = lifeToken;
            queue.async([this, alive, pass] {
                if (alive.expired()) return;
                resumePass(pass);
            });
            return false;
        }
    }
    return true;
}

void MaximizeEngine::continuePass(const std::shared_ptr<Pass>& pass) {
    // Frames are decided over the whole walk and written together after it, so that windows
    // slow to answer wait side by side instead of one after another.
    while (pass->nextJob < pass->jobs.size()) {
        Pass::Job& job = pass->jobs[pass->nextJob];
        const Pass::App& entry = pass->apps[job.app];
        const RunningApplication& app = entry.app;
        const std::string& bid = entry.bid;
        // Looked up per window: an earlier window of the application may have just taught
        // that it sizes in cells.
        const auto knownCellSnap = [&] { return sizesInCells(app, bid); };
        // An earlier window of the application still in the batch may teach that it sizes in
        // cells, which decides whether this one is focus-sized: carry the batch out first.
        if (pass->focusSize && !entry.rules.maximizeApp && !bid.empty() && !knownCellSnap() &&
            pass->bidsInBatch.count(bid) != 0) {
            if (!writeRounds(pass)) return;  // goes on here once the prompt tick has run
            pass->writer.finish();
            pass->bidsInBatch.clear();
            continue;
        }
        ++pass->nextJob;
        // A pass that gave way reads the windows it has not judged yet again: they may have
        // changed, or been placed by the prompt tick, meanwhile.
        if (pass->gaveWay) {
            auto fresh = AX::facts(job.window);
            if (!fresh || !isCandidateWindow(*fresh)) continue;
            job.facts = std::move(*fresh);
        }
        const auto handling = EngineRules::handlingFor(entry.rules, job.facts.resizable, knownCellSnap(),
                                                       pass->topCenterMode, pass->focusSize);
        if (!handling) continue;  // not handled this tick; its state is pruned below
        const WindowKey key(job.window);
        pass->seen.push_back(key);
        // A window that a pass which gave way still writes or has yet to judge is that pass's.
        if (heldByPassGivingWay(job.window)) continue;
        EvaluationContext context = pass->context;
        context.centring = handling->topCenter       ? Centring::topCenter
                           : handling->focusEligible ? Centring::focusOnLargeDisplay
                                                     : Centring::none;
        walking = pass.get();
        evaluate(WindowSubject{job.window, job.facts, key, bid, app.legacyIdentifier, entry.windowCount},
                 context);
        walking = nullptr;
    }

    if (!pass->pruned) {
        pass->pruned = true;
        const double now = clock.uptime();
        if (now >= reconfiguringUntil) {
            // Outside a reconfiguration window, windows not handled this tick lose their state;
            // inside it, windows that vanish while displays come and go keep theirs. The writes
            // still to come are all to windows handled this tick, whose states stay.
            auto& seen = pass->seen;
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
    }

    if (!writeRounds(pass)) return;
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
    continuePass(pass);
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
