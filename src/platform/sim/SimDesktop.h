// A scripted desktop for tests and benchmarks: one simulated world (applications, windows with
// behaviours, displays, pointer and keys) with a view of it for each platform interface, and the
// scripting that sets the world up and moves it.
//
// Typical use in a test:
//     ManualClock clock;
//     SimDesktop desk(clock);
//     desk.addDisplay(SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25));    // menu bar 25
//     auto pid = desk.addApp({"com.example.editor", "Editor"});
//     auto w = desk.addWindow(pid, {.frame = Rect(100, 100, 800, 600), .title = "Notes"});
//     auto term = desk.addWindow(pid, SimWindow{.title = "shell"}.cellSized({20, 40}, {7, 14}));
//     ... run the engine over desk.windowAccess(), desk.workspace(), desk.displays() ...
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Rect.h"
#include "platform/Clock.h"
#include "platform/sim/SimDescriptions.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimTrust.h"
#include "platform/sim/SimWindowAccess.h"
#include "platform/sim/SimWindowList.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/SimWorld.h"

namespace ostrel {

class SimDesktop {
public:
    explicit SimDesktop(Clock& clock);
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    // --- The views, one per platform interface, all over this desktop's world -------------
    SimWindowAccess& windowAccess() { return windowAccessView; }
    SimWindowList& windowList() { return windowListView; }
    SimWorkspace& workspace() { return workspaceView; }
    SimDisplays& displays() { return displaysView; }
    SimInput& input() { return inputView; }
    SimTrust& trust() { return trustView; }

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
    // for that manager, until it is cleared again (read through trust()).
    void setTrusted(bool trusted);
    void setTilingManager(std::optional<std::string> name);

    // --- Counters -------------------------------------------------------------------------
    // Calls of copyAttribute or readWindow / setAttribute naming the window (gone or not).
    std::uint64_t readCount(SimWindowId window) const;
    std::uint64_t writeCount(SimWindowId window) const;
    std::uint64_t totalReads() const;   // every read call, application elements too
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

protected:
    // For a test's own kind of desktop that puts another view over the same world.
    SimWorld& sharedWorld() { return world; }

private:
    void runMonitors(InputEventType type, SimInputTarget target);

    SimWorld world;
    SimWindowAccess windowAccessView{world};
    SimWindowList windowListView{world};
    SimWorkspace workspaceView{world};
    SimDisplays displaysView{world};
    SimInput inputView{world};
    SimTrust trustView{world};
};

}  // namespace ostrel
