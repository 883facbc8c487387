// The maximize engine: the facade the program uses. It holds the per-window state and the tick
// loop and judges every window at every pass; its rooms do one job each: the user's rules
// (EngineRules), the cell-snap list (CellSnapList), placement recall (PlacementRecall), the frame
// writer (FrameWriter), prompt ticks (PromptTicker), the numbers (EngineTuning) and the log text
// (LogText).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Rect.h"
#include "engine/BestFitKey.h"
#include "engine/CellSnapList.h"
#include "engine/Disposition.h"
#include "engine/EngineCollaborators.h"
#include "engine/EngineRules.h"
#include "engine/EngineTuning.h"
#include "engine/EvaluationContext.h"
#include "engine/FrameWriter.h"
#include "engine/ManagedState.h"
#include "engine/OpeningPolicy.h"
#include "engine/PlacementRecall.h"
#include "engine/PromptTicker.h"
#include "engine/TrustGate.h"
#include "engine/WindowKey.h"
#include "engine/WindowReport.h"
#include "platform/SerialQueue.h"
#include "platform/WindowAccess.h"
#include "platform/Workspace.h"

namespace ostrel {

// Keeps the windows of other applications at their targets. The rules and the counters may be
// read and changed from any thread; everything else belongs to the engine queue, where the
// passes, the evaluation and the frame writes run one at a time. The collaborators it was
// handed are its private base, each reached by the name EngineCollaborators gives it.
class MaximizeEngine : private EngineCollaborators {
public:
    explicit MaximizeEngine(EngineCollaborators collaborators, EngineTuning tuning = {});
    ~MaximizeEngine();
    MaximizeEngine(const MaximizeEngine&) = delete;
    MaximizeEngine& operator=(const MaximizeEngine&) = delete;

    // --- Settings (EngineSettings.cpp); callable from any thread. ---

    // Loads modes, rules and the cell-snap list from the user defaults, seeding the built-in
    // exclusions once per installed utility, and loads the placement store. Call once, before start().
    void loadPrefs();

    bool paused() { return rules.paused(); }
    void setPaused(bool value) { rules.setPaused(value); }
    bool topCenterMode() { return rules.topCenterMode(); }
    void setTopCenterMode(bool value) { rules.setTopCenterMode(value); }
    bool focusSizeBigDisplays() { return rules.focusSizeBigDisplays(); }
    void setFocusSizeBigDisplays(bool value) { rules.setFocusSizeBigDisplays(value); }
    // Store the current mode under its settings key (the setters above do not persist).
    void persistPaused() { rules.persistPaused(); }
    void persistTopCenterMode() { rules.persistTopCenterMode(); }
    void persistFocusSizeBigDisplays() { rules.persistFocusSizeBigDisplays(); }

    bool excludesBundleID(const std::string& bid) { return rules.excludes(bid); }
    bool topCentersBundleID(const std::string& bid) { return rules.topCenters(bid); }
    bool maximizesBundleID(const std::string& bid) { return rules.maximizes(bid); }
    std::vector<std::string> excludedBundleIDs() { return rules.excludedBundleIDs(); }
    // Insert the identifier when absent, remove it when present, then store the set.
    void toggleExclusion(const std::string& bid) { rules.toggleExclusion(bid); }
    void toggleTopCenter(const std::string& bid) { rules.toggleTopCenter(bid); }
    void toggleMaximizeApp(const std::string& bid) { rules.toggleMaximizeApp(bid); }

    const std::string& selfBundleID() const { return EngineCollaborators::selfBundleID; }

    // Built-in lists, shared by all engines (BuiltInLists.h).
    static const std::set<std::string>& defaultExcludedBundleIDs();
    static const std::set<std::string>& wideFocusApps();
    static const std::set<std::string>& defaultCellSnapApps();
    // What an application's own categories say, beside the lists above: a small utility (a
    // calculator, clock, settings panel, system monitor...), or a terminal.
    static bool isUtilityByCategory(const std::vector<std::string>& categories);
    static bool isTerminalByCategory(const std::vector<std::string>& categories);

    // --- Tick loop (TickLoop.cpp). ---

    // Starts the repeating timer on the engine queue: the first tick after firstTickDelay, then
    // every interval.
    void start();
    // One pass over every window, carried out to its end. Runs on the engine queue only; `force`
    // is true for the out-of-turn ticks, which run even while paused.
    void tick(bool force);
    // Runs one tick on the engine queue and waits for it. For callers outside that queue
    // (tests, tools); never call it from a task of the engine queue.
    void tickNow(bool force);
    // Asks for an out-of-turn tick soon, because a new window appeared; callable from any thread,
    // returns at once. The tick is an ordinary timer-like tick (not forced: nothing while paused).
    // Prompt ticks start at least promptTickSpacing apart; requests in between are served by one
    // tick at the end of the spacing. A pass that waits on windows slow to answer gives way to a
    // prompt tick between its rounds of writes. Ignored before start() and when
    // "placeNewWindowsAtOnce" is off.
    void requestPromptTick() { prompts.request(); }
    // A callable for another thread's notifications (a window appeared) that asks for a prompt
    // tick. It may outlive the engine: once the engine is destroyed it does nothing, and the
    // engine's destruction waits for a call in progress.
    std::function<void()> promptTickRequester() { return prompts.requester(); }
    // Calls `done` on the engine queue at the end of the first tick that starts after this call,
    // however that tick ends (paused and untrusted ticks included); callable from any thread,
    // returns at once. For callers that must know the program has looked at the windows as they
    // are now (`ostrel sync`). Never called when the engine is destroyed before that tick.
    void afterNextTick(std::function<void()> done);
    // Queued on the engine queue; each returns at once.
    void maximizeAllNow();
    void reevaluateAll();
    void noteDisplayConfigChange();
    std::int64_t cannotFillCount() { return cannotFillTotal.load(); }
    std::int64_t windowsMaximizedCount() { return windowsMaximized.load(); }

    // --- Opening policy (OpeningPolicyPublishing.cpp). ---

    // What a new window gets before it is first shown, as the latest pass published it: inactive
    // before the first trusted pass, while untrusted, while paused and when new windows are not
    // placed at once. Callable from any thread; never waits for the engine queue.
    std::shared_ptr<const OpeningPolicy> openingPolicy();

    // --- Queries and settings for the command line and preferences (WindowReporting.cpp). ---

    // Every window of every regular application as the tick would see it now, with how it is
    // handled and why. Read-only; waits for the engine queue (never call it from a task there).
    std::vector<WindowReport> windowReports();
    // Applies "placeNewWindowsAtOnce" while running; storing it is the caller's.
    void setPlaceNewWindowsAtOnce(bool value);
    // The cell-snap applications become the built-in ones plus `bundleIDs`; storing is the caller's.
    void setExtraCellSnapApps(const std::vector<std::string>& bundleIDs);

    // The numbers the engine runs with, as given at construction.
    const EngineTuning& engineTuning() const { return tuning; }

    // Log text forms (LogText.h), kept here for the callers that know the engine only.
    static std::string rectStr(const Rect& r);
    static std::string logText(std::string_view text);

    // Whether windows that exist when the engine starts are maximized at the first tick.
    // Written only by loadPrefs(), before the timer starts.
    bool maximizeExistingOnStartup = true;
    // Whether a new window gets a prompt tick (requestPromptTick) instead of waiting for the
    // timer. Written only by loadPrefs(), before the timer starts.
    bool placeNewWindowsAtOnce = true;

private:
    friend struct EngineTestAccess;
    using AppRules = EngineRules::AppRules;
    using WindowHandling = EngineRules::WindowHandling;

    const EngineTuning tuning;

    // --- Rooms. ---
    EngineRules rules;       // any thread, behind its own lock
    CellSnapList cellSnap;   // engine queue
    PlacementRecall recall;  // engine queue
    TrustGate trustGate;     // engine queue
    PromptTicker prompts;    // requests from any thread; its ticks on the engine queue

    // --- Counters, read from any thread. ---
    std::atomic<std::int64_t> cannotFillTotal{0};
    std::atomic<std::int64_t> windowsMaximized{0};

    // --- Engine queue state. ---
    std::unordered_map<WindowKey, std::shared_ptr<ManagedState>> states;
    std::unordered_map<BestFitKey, Rect> bestFitMemory;
    std::unique_ptr<TimerHandle> timer;
    bool firstTick = true;
    // Waiting for the end of the next tick (afterNextTick), in the order they asked; each pass
    // takes those waiting when it starts.
    std::vector<std::function<void()>> tickWaiters;
    double reconfiguringUntil = 0;
    bool wasReconfiguring = false;
    // Presses, drags and keys before this uptime are not the user's hand for what the tick sees
    // now: a display reconfiguration or a re-evaluation began then, and frames that it left
    // behind were not arranged by the user (the click that applied a resolution or chose a menu
    // item is older).
    double handIgnoredBefore = -1e9;
    bool buttonSeenDown = false;
    std::optional<double> buttonReleaseSeenAt;

    // The opening policy the latest pass published, and its lock (taken for that access alone).
    std::mutex policyLock;
    std::shared_ptr<const OpeningPolicy> publishedPolicy = std::make_shared<const OpeningPolicy>();
    // Builds the opening policy from the rules, modes and the placements stored for the current
    // displays, and publishes it when it changed. Engine queue; each pass calls it.
    void publishOpeningPolicy(bool trusted);
    // The frame the first sight restores an application's first window to when nothing but its
    // opening is unknown; nothing where the choice needs more (see OpeningPolicyPublishing.cpp).
    std::optional<Rect> firstWindowFrame(const std::string& bid, const EngineRules::OpeningRules& opening);
    // Applications seen running, and whether their rules list them as utilities (built in or
    // by their categories), which top-centre mode centres. Engine queue.
    std::unordered_map<std::string, bool> seenDefaultListed;

    // Closures queued or scheduled by the engine hold this weakly and do nothing once it is gone.
    std::shared_ptr<char> lifeToken = std::make_shared<char>();

    // --- Passes (TickLoop.cpp). ---

    // Whether a pass may give way to a prompt tick between its rounds of writes.
    enum class Yield { never, toPromptTicks };
    // One pass over the windows: what it read of them, how far its walk got, the frames it
    // decided, written a round at a time, and the callers waiting for its end.
    struct Pass {
        explicit Pass(const EngineTuning& tuning) : writer(tuning) {}
        struct App {
            RunningApplication app;
            std::string bid;  // empty when the application has none
            AppRules rules;
            std::int64_t windowCount;  // its candidate windows
        };
        struct Job {
            Element window;
            WindowFacts facts;
            std::size_t app;  // index into apps
        };
        std::vector<App> apps;
        std::vector<Job> jobs;  // every candidate window, application by application
        std::size_t nextJob = 0;
        EvaluationContext context;
        bool topCenterMode = false;
        bool focusSize = false;
        // The keys handled, for the pruning once the walk is done.
        std::vector<WindowKey> seen;
        bool pruned = false;
        FrameWriter writer;
        Yield yield = Yield::never;
        // It gave way at least once: windows it had not judged yet are read again.
        bool gaveWay = false;
        std::vector<std::function<void()>> waiters;
        // Applications with a write in `writer` that may teach that they size in cells.
        std::set<std::string> bidsInBatch;
    };
    // The pass whose evaluation is under way (it adds its writes to that pass), if any.
    Pass* walking = nullptr;
    // Passes that gave way between rounds and go on from a queued task. Their windows are left
    // to them: other passes neither judge nor write those.
    std::vector<std::shared_ptr<Pass>> givenWay;

    // Reads every candidate window of every visited application, then walks them.
    void runPass(bool force, Yield yield);
    // Walks on from where the pass stands, judging each window; then the rounds of writes and
    // the end of the pass. Returns early when the pass gives way.
    void continuePass(const std::shared_ptr<Pass>& pass);
    // The writer's rounds; false when the pass gave way to a prompt tick after one of them.
    bool writeRounds(const std::shared_ptr<Pass>& pass);
    void resumePass(const std::shared_ptr<Pass>& pass);
    // Reports the pass's writes, refreshes the counters and lets its waiters know.
    void endPass(Pass& pass);
    static void notifyWaiters(std::vector<std::function<void()>>& waiters);
    // Whether a pass that gave way still has a write to the window, or has yet to judge it.
    bool heldByPassGivingWay(const Element& window) const;

    // Whether the window passes the candidate filter of the tick.
    static bool isCandidateWindow(const WindowFacts& facts);
    // Whether the application sizes in cells: known under either identifier, or a terminal by its
    // categories.
    bool sizesInCells(const RunningApplication& app, const std::string& bid) const;

    // ===== Window evaluation, maintenance, centred placement (Evaluation.cpp,
    // MaximizeMaintenance.cpp, CenteredPlacement.cpp) =====

    // The window as the tick hands it to the evaluation: read once at the start of its judgement.
    struct WindowSubject {
        const Element& window;
        const WindowFacts& facts;
        const WindowKey& key;
        const std::string& bid;
        const std::optional<std::string>& earlierBid;  // RunningApplication::legacyIdentifier
        std::int64_t windowCount;
    };
    void evaluate(const WindowSubject& subject, const EvaluationContext& context);

    // What one evaluation call derives once and its continuations share.
    struct Evaluation {
        const Element& window;
        const WindowFacts& facts;
        const std::string& bid;
        const std::optional<std::string>& earlierBid;
        std::int64_t windowCount;
        bool topCenter;
        Rect frame;
        double now;  // uptime read once at the start of the call
        bool centredMode;
        CenterKind centerKind;
        PlacementRecall::WindowName name() const { return {bid, earlierBid, windowCount, facts.title}; }
    };

    // Look-back for the user's hand in decisions taken behind the stability gate. The gate lets a
    // window be judged only at the second tick after its last change, up to two intervals after
    // the drag that caused it; the look-back covers that plus a margin for a late tick.
    double gatedDragWindow() const { return 2 * tuning.interval + tuning.gatedDragMargin; }
    // Whether the user pressed or dragged, or let go of the button, within the last `seconds`. The
    // input monitor times presses and drags only, so a drag held still for a moment before it is
    // let go would look old by the time the gate lets the decision through; the evaluation
    // therefore also notes the first call after a call that saw the button down.
    bool userHandWithin(double seconds);
    // `seconds`, shortened so that nothing before handIgnoredBefore falls within it.
    double handLookBack(double seconds);

    void firstSight(const Evaluation& e, const WindowKey& key, PassStart start, Gate gate,
                    const std::string& displayClassRaw);
    void reengage(const Evaluation& e, ManagedState& state);
    void releaseCannotFill(const Evaluation& e, ManagedState& state);
    // The rectangle a centred window belongs at: its chosen or default size, centred near the top.
    std::optional<Rect> centredTarget(const Evaluation& e, const ManagedState& state);
    // The frame is the one the engine itself read back after its latest write, recently enough.
    bool isOwnRecentWrite(const ManagedState& state, const Rect& frame);
    // The frame is as close to `aim` as the window goes: a cell fit of an application that sizes
    // in cells (remembered as the best fit for `aim`), or the frame it settled at after the
    // engine's latest write for this same aim, when that write held.
    bool isSettledFit(const Evaluation& e, ManagedState& state, const Rect& aim);
    // The latest write for this same aim did not hold and the window still stands where that
    // write left it: it refuses again, which counts as a resist without another futile write.
    // True when it did (the window may now be given up).
    bool refusesAgain(const Evaluation& e, ManagedState& state, const Rect& aim);
    void maintainMaximize(const Evaluation& e, ManagedState& state);
    // True when it recognised a user maximize, which ends the evaluation.
    bool recogniseUserMaximize(const Evaluation& e, ManagedState& state);
    void maintainCentred(const Evaluation& e, ManagedState& state);

    // --- Frame requests and their judgement (FrameApplication.cpp). ---

    // What a write aims at: the maximize target (overshoot is corrected), or a placement of the
    // user's or a centred rectangle (written as it is).
    enum class WriteAim { target, placement };
    // Why the write happens: a decision (a first placement, the user's hand, a re-evaluation), or
    // putting back a window that drifted with no hand of the user's.
    enum class WriteCause { decision, drift };
    // Gives the window its frame: the oscillation guard first, then the write joins the frame
    // writer of the pass under way (carried out at once outside a pass) and its outcome is
    // judged when the writer reports it.
    void applyMaximize(const Evaluation& e, const Rect& target, ManagedState& state, WriteAim aim,
                       WriteCause cause = WriteCause::decision);
    // Learns cell sizing, logs and counts the write and updates the window's state.
    void judgeWrite(const FrameWriter::Result& result, const Element& window, const std::string& bid,
                    const std::string& title, const Rect& target, WriteAim aim, bool usedMemory,
                    ManagedState& state);
    // Whether a window with these write stamps is fighting the engine and the write due `now`
    // must not happen: oscillationLimit writes within the last five seconds, or oscillationLimit
    // re-assertions in a row (the run) within the look-back of a gated fight.
    bool oscillates(const std::vector<double>& recent, const std::vector<double>& run, double now) const;
    // Remembers the largest frame an application settled at for a target.
    void rememberBestFit(const Rect& frame, const std::string& bid, const Rect& target);
    // Logs a diagnostic line when the engine gives up on a window.
    void probeCannotFill(const Element& window, const Rect& axRead, const std::string& reason);
    // ===== End of window evaluation block =====
};

}  // namespace ostrel
