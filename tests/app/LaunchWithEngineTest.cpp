// The launch sequence with the real engine, screen cache and placement store over the
// simulated desktop: the diagnostic log starts afresh with one line per screen, before
// anything the engine writes.
#include <gtest/gtest.h>

#include "access/DragMonitor.h"
#include "app/AppDelegate.h"
#include "app/AppFakes.h"
#include "engine/MaximizeEngine.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"
#include "platform/sim/SimDesktop.h"
#include "support/MemoryDefaults.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"
#include "wiring/MaximizeEngineLifecycle.h"
#include "wiring/PlacementStoreFlush.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Puts the delegate on top of a simulated desktop with two screens, runs the launch, then reads
// the recorded log from its first line. The displays, applications and window are added before the
// objects that look at them are built. Nothing runs by itself: the test advances the engine queue
// and drains the main queue by hand before it checks anything. The collaborators are declared
// before the delegate that refers to them, so they outlive it.
TEST(LaunchWithEngine, screenLinesFollowTheResetAndPrecedeEveryEngineLine) {
    Journal journal;
    // The three queues, the desktop and the drag monitor are all built on this one clock, so they
    // share a single time.
    ManualClock clock;
    ManualQueue mainQueue{clock};
    ManualQueue engineQueue{clock};
    ManualQueue placementQueue{clock};
    SimDesktop desk{clock};
    // The inset of 25 comes off the height: 900 - 25 = 875 in the expected visible frame below,
    // and 1440 - 25 = 1415 for the second screen.
    SimDisplay builtIn = SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25);
    builtIn.uuid = "AAAAAAAA-0000-0000-0000-000000000001";
    builtIn.builtIn = true;
    builtIn.scale = 2.0;
    SimDisplay external = SimDisplay::withInsets(Rect(1440, 0, 2560, 1440), 25);
    external.uuid = "BBBBBBBB-0000-0000-0000-000000000002";
    desk.addDisplay(builtIn);
    desk.addDisplay(external);
    // An installed built-in utility, so that loading the preferences writes an engine line.
    desk.addApp({.bundleID = *MaximizeEngine::defaultExcludedBundleIDs().begin(), .running = false});
    const auto pid = desk.addApp({.bundleID = "com.example.editor", .name = "Editor"});
    desk.addWindow(pid, {.frame = Rect(100, 100, 800, 600)});

    TempDir temp;
    RecordingLog diag;
    // Must be gone after the launch. If the log were not reset, this would be lines[0]; if it were
    // reset after the screen lines, those would be missing.
    diag.log("a line from the previous run");
    ScreenCache screens{desk.displays()};
    DragMonitor dragMonitor{desk.input(), clock};
    PlacementStore store(temp.path() / "Ostrel", placementQueue);
    MemoryDefaults defaults;
    FakeSystemInfo system;
    JournalHttp http{journal};
    Analytics analytics{{"REPLACE-ME", "", "", ""}, http, system, clock, mainQueue};
    MaximizeEngine engine(EngineCollaborators{desk.windowAccess(), desk.workspace(), screens, dragMonitor,
                                              store, defaults, diag, analytics, desk.windowList(), clock,
                                              engineQueue, "com.kelvane.ostrel", desk.trust()});
    MaximizeEngineLifecycle engineLifecycle(engine);
    PlacementStoreFlush placements(store);
    FakeLoginService loginService{journal};
    FakeSystemLog systemLog;
    LoginItem loginItem{loginService, defaults, systemLog};
    FakeTrust trust{journal};
    // The engine asks desk.trust(), while the delegate's permissions ask this separate fake, so it
    // has to be granted here, before the launch.
    trust.trusted = true;
    FakeWorkspace workspace;
    Permissions permissions{trust, workspace};
    FakeUpdateFramework updates{journal};
    FakeApplication application{journal};

    AppDelegate delegate(AppDelegateCollaborators{
        application, desk.windowAccess(), diag, screens, desk.displays(), dragMonitor, loginItem,
        engineLifecycle, placements, analytics, permissions, updates, mainQueue, nullptr});
    delegate.applicationDidFinishLaunching();
    engineQueue.advance(3);  // a few ticks
    mainQueue.runPending();

    EXPECT_FLOAT_EQ(desk.globalTimeout(), 0.25f);
    EXPECT_EQ(diag.resetCount(), 1u);
    const auto lines = diag.lines();
    // ASSERT rather than EXPECT, because the checks below index up to lines[2] and would read past
    // the end of a shorter log.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "screen[0] frame=(0.0, 0.0, 1440.0, 900.0) visible=(0.0, 0.0, 1440.0, 875.0) scale=2.0");
    // The second screen never had its scale set, so the 1.0 here is the simulated display's
    // default.
    EXPECT_EQ(
        lines[1],
        "screen[1] frame=(1440.0, 0.0, 2560.0, 1440.0) visible=(1440.0, 0.0, 2560.0, 1415.0) scale=1.0");
    EXPECT_EQ(lines[2].rfind("seeded default excludes: ", 0), 0u) << lines[2];
    // Counted over the whole log, so the engine's ticks and the main queue's work must not write
    // the screen lines again.
    EXPECT_EQ(diag.count("screen["), 2u);
    EXPECT_TRUE(desk.hasDisplayChangeHandler());
}

}  // namespace
