// A scripted desktop: applications, windows with behaviours, displays, pointer and keys, behind
// the window-access, workspace, display, input and window-list interfaces.
//
// Typical use in a test:
//     ManualClock clock;
//     SimDesktop desk(clock);
//     desk.addDisplay(SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25));    // menu bar 25
//     auto pid = desk.addApp({"com.example.editor", "Editor"});
//     auto w = desk.addWindow(pid, {.frame = Rect(100, 100, 800, 600), .title = "Notes"});
//     auto term = desk.addWindow(pid, SimWindow{.title = "shell"}.cellSized({20, 40}, {7, 14}));
//     ... run the engine ...
//     EXPECT_EQ(desk.frameOf(w), desk.visibleFrameAX());
//     EXPECT_EQ(desk.writeCount(w), 3u);
//
// Window frames are in the accessibility space (origin at the primary display's top-left, y
// down); display frames are in display space (origin at the primary display's bottom-left,
// y up), as the interfaces report them. Every operation is safe to call from any thread; the
// handlers of monitors and of display changes run on the calling thread, outside the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Rect.h"
#include "platform/Clock.h"
#include "platform/DisplayProvider.h"
#include "platform/InputEvents.h"
#include "platform/Trust.h"
#include "platform/WindowAccess.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

namespace ostrel {

using SimWindowId = std::uint64_t;

struct SimApp {
    std::optional<std::string> bundleID{};
    std::optional<std::string> name{};
    ActivationPolicy policy = ActivationPolicy::regular;
    bool installed = true;   // urlForApplication finds it
    bool running = true;     // listed by runningApplications; false for an installed app only
    std::int32_t pid = 0;    // 0: the desktop picks the next free one (from 100)
    bool accessible = true;  // false: its application element answers no attribute
    // Where it is installed; "/usr/share/applications/<bundleID>.desktop" when not given.
    std::optional<std::string> installPath{};
    std::optional<std::string> legacyID{};  // RunningApplication::legacyIdentifier
    std::vector<std::string> categories{};
};

// A window that sizes in steps: it takes base + n × increment in each direction, the largest
// that fits the request (never below base). An increment of 0 leaves that direction free. The
// window reports the increment as "AXResizeIncrement", as an X client's size hints carry it.
struct CellGrid {
    Size base{};
    Size increment{};
};

// A window and its behaviours. Behaviours compose; a size write passes through them in this
// order: refusesResize, min/max clamp, cell rounding, overshoot. Position writes are taken as
// given. Fields can be set with designated initializers (in declaration order) or with the
// chainable helpers below, in any order.
struct SimWindow {
    Rect frame{100, 100, 800, 600};
    std::string title{};
    std::optional<std::string> role = std::string("AXWindow");  // nothing: the read fails
    std::optional<std::string> subrole = std::string("AXStandardWindow");
    bool minimized = false;
    bool fullScreen = false;
    bool onScreen = true;  // listed by the window list (while not minimized)
    std::int64_t layer = 0;
    bool positionSettable = true;  // false: isAttributeSettable says so and writes fail
    bool sizeSettable = true;

    std::optional<CellGrid> cells{};
    std::optional<Size> minSize{};
    std::optional<Size> maxSize{};
    bool refusesResize = false;  // size writes are accepted and ignored
    // False: writes are accepted, change nothing and get no answer, so each one costs the
    // request timeout of waiting (counted by secondsWaited()).
    bool answersWrites = true;
    Size overshoot{};  // added to every size it takes
    // Fights: after each write it moves back to its own frame (the one it was created with or
    // last given by setFrame) once this many seconds of clock time have passed; reads made
    // before that see the written frame. 0 moves it back at once.
    std::optional<double> fightsAfter{};
    // Reports position with this offset added (another coordinate space); the window list and
    // frameOf show where it really is. Writes place the real frame.
    Point reportOffset{};
    // The window manager puts the window this far from every position written (the first
    // `landsOffForWrites` position writes only, when given).
    Point landsOff{};
    std::optional<int> landsOffForWrites{};
    bool failsPosition = false;  // reading "AXPosition" fails
    bool failsSize = false;      // reading "AXSize" fails
    // Answers this many more calls that name it, then is gone (closed between two calls).
    std::optional<int> disappearsAfterCalls{};

    SimWindow& at(Rect r) {
        frame = r;
        return *this;
    }
    SimWindow& titled(std::string t) {
        title = std::move(t);
        return *this;
    }
    SimWindow& dialog() {
        subrole = std::string("AXDialog");
        return *this;
    }
    SimWindow& floating() {
        subrole = std::string("AXFloatingWindow");
        return *this;
    }
    SimWindow& cellSized(Size base, Size increment) {
        cells = CellGrid{base, increment};
        return *this;
    }
    SimWindow& clamped(std::optional<Size> min, std::optional<Size> max) {
        minSize = min;
        maxSize = max;
        return *this;
    }
    SimWindow& refusingResize() {
        refusesResize = true;
        return *this;
    }
    SimWindow& fixedSize() {
        sizeSettable = false;
        return *this;
    }
    SimWindow& overshooting(double dw, double dh) {
        overshoot = {dw, dh};
        return *this;
    }
    SimWindow& fighting(double after = 0.1) {
        fightsAfter = after;
        return *this;
    }
    SimWindow& offsetBy(double dx, double dy) {
        reportOffset = {dx, dy};
        return *this;
    }
    SimWindow& landingOffBy(double dx, double dy, std::optional<int> writes = std::nullopt) {
        landsOff = {dx, dy};
        landsOffForWrites = writes;
        return *this;
    }
    SimWindow& failingPosition() {
        failsPosition = true;
        return *this;
    }
    SimWindow& failingSize() {
        failsSize = true;
        return *this;
    }
    SimWindow& disappearingAfter(int calls) {
        disappearsAfterCalls = calls;
        return *this;
    }
};

struct SimDisplay {
    Rect frame{};                           // display space
    std::optional<Rect> visibleFrame{};     // display space; the whole frame when not given
    std::optional<std::uint32_t> number{};  // the display number; the next free one when not given
    bool noNumber = false;                  // the screen reports no display number at all
    std::optional<std::string> uuid{};      // nothing: the display has no UUID
    bool builtIn = false;
    double widthMM = 0;
    double heightMM = 0;
    double scale = 1.0;

    // A display whose visible frame leaves `top` points at its top (a menu bar or panel) and
    // `bottom` points at its bottom (a dock or task bar).
    static SimDisplay withInsets(Rect frame, double top = 0, double bottom = 0) {
        SimDisplay d;
        d.frame = frame;
        d.visibleFrame =
            Rect(frame.minX(), frame.minY() + bottom, frame.width(), frame.height() - top - bottom);
        return d;
    }
};

// Which monitors an input event reaches: those for other applications (global) or those for
// this program's own surfaces (local).
enum class SimInputTarget { otherApps, ownSurface };

// One accepted or refused write, as the window received it.
struct SimWrite {
    std::string attribute{};
    AttributeValue value{};
    bool accepted = false;
};

class SimDesktop : public WindowAccess,
                   public Workspace,
                   public DisplayProvider,
                   public InputEvents,
                   public WindowList,
                   public Trust {
public:
    explicit SimDesktop(Clock& clock);
    ~SimDesktop() override;

    // --- Displays -------------------------------------------------------------------------
    // Returns the display's index in screens() order; the first display added is primary.
    std::size_t addDisplay(SimDisplay display);
    void setDisplays(std::vector<SimDisplay> displays);
    void removeDisplay(std::size_t index);
    // Replaces the displays and runs the change handler, as a real reconfiguration does.
    void changeDisplays(std::vector<SimDisplay> displays);
    // Runs the installed change handler (if any) on the calling thread.
    void fireDisplayChange();
    bool hasDisplayChangeHandler() const;
    std::size_t displayCount() const;
    // A display's frame and visible frame converted to the accessibility space.
    Rect frameAX(std::size_t index = 0) const;
    Rect visibleFrameAX(std::size_t index = 0) const;
    // The screen that mainScreen() reports: by default the first one; nothing for none.
    void setMainScreen(std::optional<std::size_t> index);
    void setPointer(Point displaySpace);

    // --- Applications ---------------------------------------------------------------------
    // Returns the pid (the given one or a fresh one).
    std::int32_t addApp(SimApp app);
    // The process ends: it leaves the running list and its windows are gone.
    void quitApp(std::int32_t pid);
    void setFrontmost(std::optional<std::int32_t> pid);
    void setAppAccessible(std::int32_t pid, bool accessible);
    // Stores a value (of any type) for an attribute of the application element, e.g. a number
    // for "AXWindows"; failAppAttribute makes its read fail.
    void storeAppAttribute(std::int32_t pid, std::string attribute, AttributeValue value);
    void failAppAttribute(std::int32_t pid, std::string attribute);
    void setOpenURLResult(bool ok);
    std::vector<std::string> openedURLs() const;

    // --- Windows --------------------------------------------------------------------------
    // The new window is frontmost in the window list and last in its application's list. A pid
    // that addApp never gave comes with a bare running application (no identifier, no name).
    SimWindowId addWindow(std::int32_t pid, SimWindow window = {});
    Element element(SimWindowId window);
    // The window an element names, if it is one of this desktop's windows (gone or not).
    std::optional<SimWindowId> windowOf(const Element& element) const;
    // The application's live windows, in its own order.
    std::vector<SimWindowId> windowsOf(std::int32_t pid) const;
    bool exists(SimWindowId window) const;
    // Where the window really is (applying a fight that is due); also for a gone window.
    Rect frameOf(SimWindowId window);
    // What "AXPosition"/"AXSize" would read now, without counting as a call.
    std::optional<Rect> reportedFrameOf(SimWindowId window);
    // The user or another program moves the window: no write is counted, a fighting window
    // takes this as its own frame.
    void setFrame(SimWindowId window, Rect frame);
    void setTitle(SimWindowId window, std::string title);
    void setMinimized(SimWindowId window, bool minimized);
    void setFullScreen(SimWindowId window, bool fullScreen);
    void setRole(SimWindowId window, std::optional<std::string> role);
    void setSubrole(SimWindowId window, std::optional<std::string> subrole);
    void setOnScreen(SimWindowId window, bool onScreen);
    // Changes any field of a live window (behaviours included) under the lock.
    void updateWindow(SimWindowId window, const std::function<void(SimWindow&)>& change);
    // Brings the window to the front of the window list.
    void raise(SimWindowId window);
    void closeWindow(SimWindowId window);
    // The window answers `calls` more calls that name it, then is gone.
    void disappearAfter(SimWindowId window, int calls);
    // Stores a value of any type for any attribute (a number for "AXRole", 1 for
    // "AXMinimized" ...), which every later read returns; failAttribute makes reads fail;
    // clearAttribute goes back to the window's own answer.
    void storeAttribute(SimWindowId window, std::string attribute, AttributeValue value);
    void failAttribute(SimWindowId window, std::string attribute);
    void clearAttribute(SimWindowId window, std::string_view attribute);

    // --- Input ----------------------------------------------------------------------------
    // Each runs the handlers of the matching monitors synchronously, in installation order.
    void pressMouse(SimInputTarget target = SimInputTarget::otherApps);
    void dragMouse(SimInputTarget target = SimInputTarget::otherApps);
    void releaseMouse(SimInputTarget target = SimInputTarget::otherApps);
    // Sets the pointer (display space) and runs the mouse-moved handlers.
    void moveMouse(Point displaySpace, SimInputTarget target = SimInputTarget::otherApps);
    // The user drags a window to `to`: press, drag, the frame changes, release.
    void dragWindow(SimWindowId window, Rect to);
    // A key goes down now (clock time).
    void pressKey();
    // false: installing a monitor fails (nothing is returned).
    void setMonitorsAvailable(bool available);
    std::size_t monitorCount() const;

    // --- Window list ----------------------------------------------------------------------
    // false: onScreenWindows() yields nothing at all.
    void setWindowListAvailable(bool available);

    // --- Trust ----------------------------------------------------------------------------
    // Trusted until told otherwise. A tiling manager named makes it untrusted, standing aside
    // for that manager, until it is cleared again.
    void setTrusted(bool trusted);
    void setTilingManager(std::optional<std::string> name);
    bool isTrusted() override;
    bool requestTrustWithPrompt() override { return isTrusted(); }
    std::string settingsLocation() override { return {}; }
    std::optional<std::string> tilingManager() override;

    // --- Counters -------------------------------------------------------------------------
    // Calls of copyAttribute / setAttribute naming the window (gone or not).
    std::uint64_t readCount(SimWindowId window) const;
    std::uint64_t writeCount(SimWindowId window) const;
    std::uint64_t totalReads() const;   // every copyAttribute call, application elements too
    std::uint64_t totalWrites() const;  // every setAttribute call
    std::uint64_t windowListCalls() const;
    // The writes a window received, oldest first (kept while recording is on, the default).
    std::vector<SimWrite> writesTo(SimWindowId window) const;
    void setRecordingWrites(bool on);
    void resetCounters();
    float globalTimeout() const;
    // The time writes to windows that give no answer would have spent waiting: a request
    // timeout for every such write, and for a batch the longest of its windows' waits.
    double secondsWaited() const;

    // --- WindowAccess ---------------------------------------------------------------------
    std::optional<AttributeValue> copyAttribute(const Element& element, std::string_view attribute) override;
    bool setAttribute(const Element& element, std::string_view attribute,
                      const AttributeValue& value) override;
    bool isAttributeSettable(const Element& element, std::string_view attribute) override;
    // Carried out window after window, but timed as requests all under way together.
    std::vector<std::optional<Rect>> applyFrames(const std::vector<FrameWrite>& writes) override;
    Element applicationElement(std::int32_t pid) override;
    std::optional<std::int32_t> processID(const Element& element) override;
    void setGlobalTimeout(float seconds) override;

    // --- Workspace ------------------------------------------------------------------------
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override;
    std::string displayNameAtPath(const std::string& path) override;
    bool openURL(const std::string& url) override;

    // --- DisplayProvider ------------------------------------------------------------------
    std::vector<ScreenInfo> screens() override;
    std::optional<std::string> displayUUID(std::uint32_t displayNumber) override;
    bool isBuiltIn(std::uint32_t displayNumber) override;
    Size physicalSizeMM(std::uint32_t displayNumber) override;
    std::optional<ScreenInfo> mainScreen() override;
    Point pointerLocation() override;
    void setChangeHandler(std::function<void()> handler) override;

    // --- InputEvents ----------------------------------------------------------------------
    std::optional<MonitorToken> addGlobalMonitor(InputEventType type, std::function<void()> handler) override;
    std::optional<MonitorToken> addLocalMonitor(InputEventType type, std::function<void()> handler) override;
    void removeMonitor(MonitorToken token) override;
    double secondsSinceLastKeyDown() override;

    // --- WindowList -----------------------------------------------------------------------
    std::optional<std::vector<OnScreenWindow>> onScreenWindows() override;

private:
    struct WindowRecord;
    struct AppRecord;
    struct Monitor;

    WindowRecord* liveWindow(SimWindowId id);
    WindowRecord* anyWindow(SimWindowId id);
    const WindowRecord* anyWindow(SimWindowId id) const;
    // Counts a call naming the window; false when the window is gone (or goes now).
    bool answerCall(WindowRecord& w);
    void settle(WindowRecord& w);
    void vanish(WindowRecord& w);
    Size applySize(const WindowRecord& w, Size requested) const;
    ScreenInfo screenInfo(const SimDisplay& d) const;
    const SimDisplay* displayByNumber(std::uint32_t number) const;
    std::uint32_t nextDisplayNumber() const;
    void assignNumber(SimDisplay& d) const;
    Rect toAX(const Rect& displaySpace) const;
    std::optional<MonitorToken> addMonitor(InputEventType type, bool local, std::function<void()> handler);
    void runMonitors(InputEventType type, SimInputTarget target);
    RunningApplication running(const AppRecord& app) const;

    Clock& clock;
    bool trusted = true;                           // guarded by mutex
    std::optional<std::string> tilingManagerName;  // guarded by mutex
    mutable std::mutex mutex;
    std::vector<SimDisplay> displays;
    std::optional<std::size_t> mainScreenIndex = 0;
    Point pointer;
    std::function<void()> changeHandler;

    std::vector<std::int32_t> appOrder;
    std::unordered_map<std::int32_t, std::unique_ptr<AppRecord>> apps;
    std::int32_t nextPID = 100;
    std::optional<std::int32_t> frontmost;
    bool openURLResult = true;
    std::vector<std::string> opened;

    std::unordered_map<SimWindowId, std::unique_ptr<WindowRecord>> windows;
    std::vector<SimWindowId> stacking;  // front to back, live windows only
    SimWindowId nextWindow = 1;
    bool recordingWrites = true;
    bool windowListAvailable = true;

    std::vector<Monitor> monitors;
    MonitorToken nextToken = 1;
    bool monitorsAvailable = true;
    std::optional<double> lastKeyDown;

    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::uint64_t listCalls = 0;
    float timeout = 0;
    double waited = 0;
};

}  // namespace ostrel
