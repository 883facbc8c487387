// The maximize engine: settings and per-application rules, per-window state and the tick loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Rect.h"
#include "engine/BestFitKey.h"
#include "engine/Disposition.h"
#include "engine/EngineCollaborators.h"
#include "engine/ManagedState.h"
#include "engine/OpeningPolicy.h"
#include "engine/TrustGate.h"
#include "engine/WindowKey.h"
#include "engine/WindowReport.h"
#include "placement/PlacementRecord.h"
#include "platform/SerialQueue.h"
#include "platform/WindowAccess.h"

namespace ostrel {

struct RunningApplication;

// Keeps the windows of other applications at their targets. The modes, rule sets and counters
// are guarded by `lock` and may be read and changed from any thread; everything else belongs to
// the engine queue, where the tick, the evaluation and frame application run one at a time.
class MaximizeEngine {
public:
    explicit MaximizeEngine(EngineCollaborators collaborators);
    ~MaximizeEngine();
    MaximizeEngine(const MaximizeEngine&) = delete;
    MaximizeEngine& operator=(const MaximizeEngine&) = delete;

    // --- Settings (EngineSettings.cpp); callable from any thread. ---

    // Loads modes, rules and the cell-snap list from the user defaults, seeding the built-in
    // exclusions once per installed utility, and loads the placement store. Call once, before start().
    void loadPrefs();

    bool paused();
    void setPaused(bool value);
    bool topCenterMode();
    void setTopCenterMode(bool value);
    bool focusSizeBigDisplays();
    void setFocusSizeBigDisplays(bool value);
    // Store the current mode under its settings key (the setters above do not persist).
    void persistPaused();
    void persistTopCenterMode();
    void persistFocusSizeBigDisplays();

    bool excludesBundleID(const std::string& bid);
    bool topCentersBundleID(const std::string& bid);
    bool maximizesBundleID(const std::string& bid);
    std::vector<std::string> excludedBundleIDs();
    // Insert the identifier when absent, remove it when present, then store the set.
    void toggleExclusion(const std::string& bid);
    void toggleTopCenter(const std::string& bid);
    void toggleMaximizeApp(const std::string& bid);

    const std::string& selfBundleID() const { return selfBundleIdentifier; }

    // Built-in lists, shared by all engines (BuiltInLists.cpp).
    static const std::set<std::string>& defaultExcludedBundleIDs();
    static const std::set<std::string>& wideFocusApps();
    static const std::set<std::string>& defaultCellSnapApps();
    // What an application's own categories say, beside the lists above: a small utility (a
    // calculator, clock, settings panel, system monitor...), or a terminal.
    static bool isUtilityByCategory(const std::vector<std::string>& categories);
    static bool isTerminalByCategory(const std::vector<std::string>& categories);

    // --- Tick loop (TickLoop.cpp). ---

    // Starts the repeating timer on the engine queue: first tick after 0.3 s, then every `interval`.
    void start();
    // One pass over every window. Runs on the engine queue only; `force` is true for the
    // out-of-turn ticks, which run even while paused.
    void tick(bool force);
    // Runs one tick on the engine queue and waits for it. For callers outside that queue
    // (tests, tools); never call it from a task of the engine queue.
    void tickNow(bool force);
    // Asks for an out-of-turn tick soon, because a new window appeared; callable from any thread,
    // returns at once. The tick is an ordinary timer-like tick (not forced: nothing while paused).
    // Prompt ticks start at least `promptTickSpacing` apart; requests in between are served by
    // one tick at the end of the spacing. Ignored before start() and when "placeNewWindowsAtOnce"
    // is off.
    void requestPromptTick();
    // A callable for another thread's notifications (a window appeared) that asks for a prompt
    // tick. It may outlive the engine: once the engine is destroyed it does nothing, and the
    // engine's destruction waits for a call in progress.
    std::function<void()> promptTickRequester();
    // Calls `done` on the engine queue at the end of the first tick that starts after this call,
    // however that tick ends (paused and untrusted ticks included); callable from any thread,
    // returns at once. For callers that must know the program has looked at the windows as they
    // are now (`ostrel sync`). Never called when the engine is destroyed before that tick.
    void afterNextTick(std::function<void()> done);
    // Queued on the engine queue; each returns at once.
    void maximizeAllNow();
    void reevaluateAll();
    void noteDisplayConfigChange();
    std::int64_t cannotFillCount();
    std::int64_t windowsMaximizedCount();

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

    // Formats a rectangle for log lines: "(0.0,25.0 1440.0×875.0)".
    static std::string rectStr(const Rect& r);
    // A text from another program (a window title) as it goes into a log line: line breaks and
    // other control characters are written as \n, \r, \t or \xNN, so that one message stays one
    // line however the text was made. Everything else is kept byte for byte.
    static std::string logText(std::string_view text);

    // --- Constants; never change after construction. ---
    const double interval = 0.75;
    const double driftEpsilon = 2;
    const double bestFitEpsilon = 4;
    const double overlapKeep = 0.92;
    const double reengageOverlap = 0.6;
    const std::int64_t resistLimit = 3;
    const std::int64_t oscillationLimit = 6;
    const double cellFitPosTol = 4;
    const double cellGapMax = 48;
    const double selfWriteWindow = 1.8;
    const double maximizeReclaim = 0.9;
    const double reconfigureSettle = 1.2;
    const double topCenterInset = 2;
    const double topCenterSizeTol = 6;
    const double topCenterFillW = 0.62;
    const double topCenterFillH = 0.8;
    const double maximizeFillFraction = 0.94;
    const double focusWidthDefault = 1280;
    const double focusWidthWide = 1760;
    const double focusMaxFraction = 0.9;
    const double focusFillH = 0.88;

    // Whether windows that exist when the engine starts are maximized at the first tick.
    // Written only by loadPrefs(), before the timer starts.
    bool maximizeExistingOnStartup = true;
    // Whether a new window gets a prompt tick (requestPromptTick) instead of waiting for the
    // timer. Written only by loadPrefs(), before the timer starts.
    bool placeNewWindowsAtOnce = true;
    // Least time between the starts of two prompt ticks.
    const double promptTickSpacing = 0.05;

    const double zonePosTol = 30;
    const double zoneSizeTol = 44;

    // Most applications learned as sizing in cells (beyond the built-in ones), and the longest
    // identifier learned: any X client can name itself, so the learned list has a bound.
    const std::size_t learnedCellSnapLimit = 64;
    const std::size_t learnedCellSnapIdMax = 256;

private:
    friend struct EngineTestAccess;

    // --- Collaborators. ---
    WindowAccess& windowAccess;
    Workspace& workspace;
    ScreenCache& screens;
    DragMonitor& dragMonitor;
    PlacementStore& placements;
    UserDefaults& defaults;
    DiagnosticLog& diag;
    EventTracker& tracker;
    WindowList& windowList;
    Clock& clock;
    TrustGate trustGate;  // engine queue only

    // --- Engine queue state. ---
    std::unordered_map<WindowKey, std::shared_ptr<ManagedState>> states;
    std::unordered_map<BestFitKey, Rect> bestFitMemory;
    // Applications whose windows size in character cells; grows by loadPrefs() and by learning.
    std::set<std::string> cellSnapApps;
    SerialQueue& queue;
    std::unique_ptr<TimerHandle> timer;
    bool firstTick = true;
    // Waiting for the end of the next tick (afterNextTick), in the order they asked.
    std::vector<std::function<void()>> tickWaiters;
    double reconfiguringUntil = 0;
    // Presses, drags and keys before this uptime are not the user's hand for what the tick sees
    // now: a display reconfiguration or a re-evaluation began then, and frames that it left
    // behind were not arranged by the user (the click that applied a resolution or chose a menu
    // item is older).
    double handIgnoredBefore = -1e9;
    // Learned entries of cellSnapApps (those not on the built-in list), and whether the line
    // saying the list is full was logged.
    std::size_t learnedCellSnapCount = 0;
    bool cellSnapFullLogged = false;
    // Adds a learned application to cellSnapApps and stores the list, within its bound.
    void learnCellSnapApp(const std::string& bid);
    bool wasReconfiguring = false;
    // Prompt ticks: the one waiting for its turn (if promptTickWaiting) and when the last began.
    std::unique_ptr<TimerHandle> promptTimer;
    bool promptTickWaiting = false;
    double lastPromptTickAt = -1e9;
    // Set by start() when prompt ticks are on; read by requestPromptTick() on any thread.
    std::atomic<bool> acceptsPromptTicks{false};
    // A request is queued and not yet taken up: further requests need not queue another.
    std::atomic<bool> promptRequestQueued{false};
    // What promptTickRequester() callables share with the engine; `engine` is null once it is gone.
    struct PromptRelay {
        std::mutex mutex;
        MaximizeEngine* engine = nullptr;
    };
    std::shared_ptr<PromptRelay> promptRelay;
    // On the engine queue: runs the prompt tick now, or arranges it at the end of the spacing.
    void takePromptRequest();
    void runPromptTick();

    // --- Guarded by `lock`; each access holds it for that access alone. ---
    std::mutex lock;
    bool _paused = false;
    std::set<std::string> _excluded;
    std::int64_t _cannotFillCount = 0;
    bool _topCenterMode = true;
    std::set<std::string> _topCenterApps;
    bool _focusSizeBigDisplays = true;
    std::set<std::string> _maximizeApps;
    std::int64_t _windowsMaximized = 0;
    std::shared_ptr<const OpeningPolicy> _openingPolicy = std::make_shared<const OpeningPolicy>();

    // Builds the opening policy from the rules, modes and the placements stored for the current
    // displays, and publishes it when it changed. Engine queue; each pass calls it.
    void publishOpeningPolicy(bool trusted);

    std::string selfBundleIdentifier;

    // Closures queued or scheduled by the engine hold this weakly and do nothing once it is gone.
    std::shared_ptr<char> lifeToken = std::make_shared<char>();

    // Reads a membership under `lock`.
    bool contains(const std::set<std::string>& set, const std::string& bid);
    void toggle(std::set<std::string>& set, const std::string& bid, const char* key);

    // Whether a window passes the candidate filter of the tick.
    bool isCandidateWindow(const Element& window);

    // The per-application rules the tick reads once per application.
    struct AppRules {
        bool excluded = false;
        bool topCenterApp = false;
        bool defaultListed = false;  // in defaultExcludedBundleIDs(), or a utility by its categories
        bool maximizeApp = false;
    };
    // How a window is handled this tick.
    struct WindowHandling {
        bool topCenter = false;
        bool focusEligible = false;
        friend bool operator==(const WindowHandling&, const WindowHandling&) = default;
    };
    // Whether the tick visits the application at all. A listed utility the user excluded is
    // still visited in top-centre mode, so that its windows can be centred instead.
    static bool visitsApplication(const AppRules& rules, bool topCenterMode);
    // The application's rules as the tick and the window report both read them: the stored
    // lists under its identifier `bid` or the one an earlier release used, and its categories.
    AppRules rulesFor(const RunningApplication& app, const std::string& bid);
    // Whether the application sizes in cells: known under either identifier, or a terminal by its
    // categories.
    bool sizesInCells(const RunningApplication& app, const std::string& bid) const;
    // Nothing when the window is not handled this tick (and so loses its state).
    static std::optional<WindowHandling> handlingFor(const AppRules& rules, bool sizeSettable,
                                                     bool cellSnapApp, bool topCenterMode,
                                                     bool focusSizeMode);

    // --- Placement recall (PlacementRecall.cpp); engine queue. ---

    // "<signature>|<bid>|<normalised title>", or nothing without a bid or a display signature.
    std::optional<std::string> placementKey(const std::string& bid, std::int64_t windowCount,
                                            const std::string& title);
    // The window's stored record. Where nothing is stored under `bid`, a record stored under the
    // identifier an earlier release gave the application (`earlierBid`) is taken, and moved to
    // `bid` so that it is found there from now on; it leaves its old key only once it is safely
    // under the new one.
    std::optional<PlacementRecord> storedRecord(const std::string& bid,
                                                const std::optional<std::string>& earlierBid,
                                                std::int64_t windowCount, const std::string& title);
    // A remembered custom placement for the current displays (neither top-centre nor maximized).
    std::optional<Rect> restoredPlacement(const std::string& bid,
                                          const std::optional<std::string>& earlierBid,
                                          std::int64_t windowCount, const std::string& title);
    // A remembered centred size for the current displays.
    std::optional<Size> restoredTopCenterSize(const std::string& bid,
                                              const std::optional<std::string>& earlierBid,
                                              std::int64_t windowCount, const std::string& title);
    // Whether the application sizes in cells, under either of its identifiers.
    bool isCellSnapApp(const std::string& bid, const std::optional<std::string>& earlierBid) const;
    // A learned cell-snap entry under the earlier identifier moves to `bid` (stored at once), so
    // that the application is known by one identifier there as everywhere.
    void adoptEarlierCellSnapEntry(const std::string& bid, const std::string& earlierBid);
    // Logs a diagnostic line when frame application gives up on a window.
    void probeCannotFill(const Element& window, const Rect& axRead, const std::string& reason);

    // ===== Window evaluation, maintenance, centred placement, frame application (Evaluation.cpp,
    // MaximizeMaintenance.cpp, CenteredPlacement.cpp, FrameApplication.cpp) =====
    // `earlierBid`: RunningApplication::legacyIdentifier of the window's application.
    void evaluate(const Element& window, const WindowKey& key, const std::string& bid,
                  const std::optional<std::string>& earlierBid, int64_t windowCount, bool topCenter,
                  bool focusEligible, bool mouseDown, bool firstTick, bool force);

    // What one evaluation call derives once and its continuations share.
    struct Evaluation {
        const Element& window;
        const std::string& bid;
        const std::optional<std::string>& earlierBid;
        std::int64_t windowCount;
        bool topCenter;
        Rect frame;
        double now;  // uptime read once at the start of the call
        bool centredMode;
        CenterKind centerKind;
    };

    // Look-back for the user's hand in decisions taken behind the stability gate. The gate lets a
    // window be judged only at the second tick after its last change, up to two intervals after
    // the drag that caused it; the look-back covers that plus a margin for a late tick.
    double gatedDragWindow() const { return 2 * interval + 0.5; }
    // Whether the user pressed or dragged, or let go of the button, within the last `seconds`. The
    // input monitor times presses and drags only, so a drag held still for a moment before it is
    // let go would look old by the time the gate lets the decision through; the evaluation
    // therefore also notes the first call after a call that saw the button down.
    bool userHandWithin(double seconds);
    // `seconds`, shortened so that nothing before handIgnoredBefore falls within it.
    double handLookBack(double seconds);
    bool buttonSeenDown = false;
    std::optional<double> buttonReleaseSeenAt;

    void firstSight(const Evaluation& e, const WindowKey& key, bool firstTick, bool force,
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
    // Removes the window's record from the placement store, when a placement key can be formed.
    void forgetStoredPlacement(const Evaluation& e);
    void maintainMaximize(const Evaluation& e, ManagedState& state);
    // True when it recognised a user maximize, which ends the evaluation.
    bool recogniseUserMaximize(const Evaluation& e, ManagedState& state);
    void maintainCentred(const Evaluation& e, ManagedState& state);

    // Writes the target, reads it back, corrects overshoot and a window that landed elsewhere,
    // learns cell sizing and judges the outcome. `reassert`: the write only puts back a window
    // that drifted with no hand of the user's.
    // Inside a tick the write joins the tick's batch and is judged when the batch is carried
    // out (flushFrameApplies); outside one it is carried out at once.
    void applyMaximize(const Element& window, const Rect& target, ManagedState& state, const std::string& bid,
                       bool isCustomRestore, bool reassert = false);
    // One window's frame application on its way through the batch: the write under way, what
    // it achieved so far and which step comes next.
    struct FrameApply {
        enum class Step { firstWrite, correction, elsewhere, judge, dropped };
        Element window;
        Rect target;
        ManagedState* state = nullptr;  // owned by `states`, which is not pruned before the flush
        std::string bid;
        bool isCustomRestore = false;
        bool usedMemory = false;
        Point origin;
        double writeW = 0;
        double writeH = 0;
        int iters = 0;
        Rect achieved;
        Step step = Step::firstWrite;
    };
    // Carries out every frame application collected, a round of writes at a time: all windows
    // that need a write in a round are written as one batch, so windows that answer slowly or
    // never wait together. Each one is then judged, in the order the writes were decided.
    void flushFrameApplies();
    // What follows a reading of the window's frame (absent: it could not be read).
    void advanceFrameApply(FrameApply& apply, const std::optional<Rect>& readBack);
    // The step after the correction passes: ask once more for the origin, or judge.
    void afterCorrections(FrameApply& apply);
    // Whether the window's latest reading stands away from the target's origin.
    bool landedElsewhere(const FrameApply& apply) const;
    void judgeFrameApply(FrameApply& apply);
    std::vector<FrameApply> frameApplies;
    bool collectingFrameApplies = false;
    // Whether a window with these write stamps is fighting the engine and the write due `now`
    // must not happen: oscillationLimit writes within the last five seconds, or oscillationLimit
    // re-assertions in a row (the run) within the look-back of a gated fight.
    bool oscillates(const std::vector<double>& recent, const std::vector<double>& run, double now) const;
    // Whether the application sized the window in cells: it carries resize increments larger
    // than one and came out short of the size written by less than one increment (plus the
    // frame's border) in each direction.
    bool sizesInCells(const Element& window, Size written, const Rect& achieved);
    // Remembers the largest frame an application settled at for a target.
    void rememberBestFit(const Rect& frame, const std::string& bid, const Rect& target);
    // A number with one digit after the point, independent of the process locale.
    static std::string fixed1(double value);
    // ===== End of window evaluation block =====
};

}  // namespace ostrel
