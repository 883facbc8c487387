// Whole stories of the engine on the simulated desktop: windows opened, dragged, resized and
// fought over, tick by tick on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineTestAccess.h"
#include "engine/EngineWorld.h"
#include "engine/MaximizeEngine.h"
#include "geometry/OstrelGeo.h"
#include "platform/sim/SimDesktop.h"

namespace ostrel {
namespace {

// The built-in display: 1440 × 900 with a 25-point panel on top, so the maximize target is this.
const Rect kTarget(0, 25, 1440, 875);

SimDisplay builtInDisplay() {
    SimDisplay d = SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25);
    d.uuid = "DISPLAY-A";
    d.builtIn = true;
    d.widthMM = 300;
    return d;
}

// The built-in display at a larger resolution, as after a change in the display settings.
SimDisplay largerBuiltInDisplay() {
    SimDisplay d = SimDisplay::withInsets(Rect(0, 0, 1680, 1050), 25);
    d.uuid = "DISPLAY-A";
    d.builtIn = true;
    return d;
}

SimDisplay largeExternalDisplay() {
    SimDisplay d = SimDisplay::withInsets(Rect(0, 0, 2560, 1440), 25);
    d.uuid = "DISPLAY-B";
    d.widthMM = 600;
    return d;
}

// What a frame application logs for the window titled `title` aimed at kTarget; `outcome` is the
// frame it achieved and what follows it.
std::string applyLine(const std::string& title, const std::string& outcome) {
    return "apply \"" + title + "\" target=(0.0,25.0 1440.0\u00D7875.0) achieved=" + outcome;
}
// The outcome of a write the window took at once.
const std::string kTookTheTarget = "(0.0,25.0 1440.0\u00D7875.0) \u0394w=0.0 \u0394h=0.0 iters=0 mem=false";

::testing::AssertionResult isAt(const Rect& actual, const Rect& expected) {
    if (OstrelGeo::approxEqual(actual, expected, 0.01)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at " << MaximizeEngine::rectStr(actual) << ", expected " << MaximizeEngine::rectStr(expected);
}

// One desktop, one engine and their collaborators, started by start() with its first tick.
struct Story : EngineWorld {
    std::unique_ptr<MaximizeEngine> engine;

    explicit Story(std::vector<SimDisplay> displays = {builtInDisplay()}) {
        for (auto& d : displays) desk.addDisplay(d);
    }

    void start() {
        screens.refresh();
        drag.start();
        engine = std::make_unique<MaximizeEngine>(collaborators("org.ostrel.app"));
        engine->loadPrefs();
        engine->start();
        engineQueue.advance(0.3);  // the first tick
    }
    void ticks(int n = 1) { engineQueue.advance(engine->engineTuning().interval * n); }
    // The user drags the window to `to`; then `n` ticks pass.
    void userDrags(SimWindowId w, const Rect& to, int n = 3) {
        desk.dragWindow(w, to);
        ticks(n);
    }
    // The displays change, and the engine hears of it as from the display server.
    void changeDisplays(std::vector<SimDisplay> displays) {
        desk.setDisplays(std::move(displays));
        screens.refresh();
        engine->noteDisplayConfigChange();
    }

    std::int32_t app(const std::string& bid) { return desk.addApp(SimApp{bid, bid}); }
    // A small utility the user keeps centred at the top, not yet seen by the engine.
    SimWindowId calc() {
        defaults.setStringArray("topCenterApps", {"com.example.calc"});
        return desk.addWindow(app("com.example.calc"),
                              SimWindow{.frame = Rect(100, 100, 400, 300), .title = "Calc"});
    }
    // The one window "W" of com.example.app, maximized (or, `centred`, centred at the top) and
    // left to settle.
    SimWindowId settledW(bool centred) {
        if (centred) defaults.setStringArray("topCenterApps", {"com.example.app"});
        const auto w = desk.addWindow(app("com.example.app"), SimWindow{.title = "W"});
        start();
        ticks(4);
        return w;
    }
    std::shared_ptr<ManagedState> state(SimWindowId w) {
        return EngineTestAccess::state(*engine, desk.element(w));
    }
    Disposition disposition(SimWindowId w) {
        auto s = state(w);
        EXPECT_TRUE(s) << "no state for window " << w;
        return s ? s->disposition : Disposition::managed;
    }
    bool hasLine(const std::string& line) const {
        for (const auto& l : log.lines())
            if (l == line) return true;
        return false;
    }
    std::string allLines() const {
        std::string out;
        for (const auto& l : log.lines()) out += "  " + l + "\n";
        return out;
    }
    // Sizes the window was asked for, in order.
    std::vector<Size> sizesWritten(SimWindowId w) {
        std::vector<Size> out;
        for (const auto& write : desk.writesTo(w))
            if (write.attribute == "AXSize") out.push_back(std::get<Size>(write.value));
        return out;
    }
};

TEST(EngineStories, FirstTickAndNewWindows) {
    struct Case {
        const char* name;
        bool maximizeExisting;
        Rect frame;
        bool openedLater;
        Disposition disposition;  // after the window's first evaluation
        Rect afterFirst;
        Rect afterNext;  // one tick later
    };
    const Rect small(100, 100, 800, 600);
    const Rect covers91(0, 25, 1440, 796);  // 796 / 875 ≈ 0.91 of the target
    const Rect covers92(0, 25, 1440, 805);  // 805 / 875 = 0.92 of the target
    const std::vector<Case> cases = {
        {"existing, maximized at start", true, small, false, Disposition::managed, kTarget, kTarget},
        {"existing, left alone", false, small, false, Disposition::userArranged, small, small},
        {"existing, 91% of the target, left alone", false, covers91, false, Disposition::userArranged,
         covers91, covers91},
        {"existing, 92% counts as maximized", false, covers92, false, Disposition::managed, covers92,
         covers92},
        {"opened after the first tick", false, small, true, Disposition::managed, kTarget, kTarget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Story s;
        s.defaults.setBool("maximizeExistingOnStartup", c.maximizeExisting);
        const auto pid = s.app("com.example.editor");
        SimWindowId w = 0;
        if (!c.openedLater) w = s.desk.addWindow(pid, SimWindow{.frame = c.frame, .title = "Notes"});
        s.start();
        if (c.openedLater) {
            w = s.desk.addWindow(pid, SimWindow{.frame = c.frame, .title = "Notes"});
            s.ticks();
        }
        EXPECT_EQ(s.disposition(w), c.disposition);
        EXPECT_TRUE(isAt(s.desk.frameOf(w), c.afterFirst));
        s.ticks();
        EXPECT_TRUE(isAt(s.desk.frameOf(w), c.afterNext));
        if (c.afterFirst == kTarget) {
            EXPECT_TRUE(s.hasLine(applyLine("Notes", kTookTheTarget))) << s.allLines();
            EXPECT_EQ(s.engine->windowsMaximizedCount(), 1);
            EXPECT_EQ(s.desk.writeCount(w), 3u);  // position, size, position; never again once there
        } else if (!c.openedLater) {
            EXPECT_EQ(s.desk.writeCount(w), 0u);
        }
    }
}

// A new window already where the engine would put it is taken as it is, without a write.
TEST(EngineStories, FirstSightTakesAWindowAlreadyInPlace) {
    struct Case {
        const char* name;
        std::function<void(Story&)> prepare;
        SimWindow window;
        bool hasState;
        std::string line;  // logged, when not empty
    };
    const Rect custom(200, 150, 900, 600);
    const std::vector<Case> cases = {
        {"at the target", [](Story&) {}, SimWindow{.frame = kTarget}, true, ""},
        {"at a cell fit of an application that sizes in cells",
         [](Story& s) { s.defaults.setStringArray("cellSnapApps", {"com.example.editor"}); },
         SimWindow{.frame = Rect(0, 25, 1435, 864)}, true, ""},
        {"at its remembered placement",
         [custom](Story& s) {
             s.store.put("DISPLAY-A|com.example.editor|",
                         PlacementRecord{"DISPLAY-A", *PlacementStore::relative(custom, kTarget), 10});
         },
         SimWindow{.frame = custom}, true, "restore(persisted) frame=(200.0,150.0 900.0\u00D7600.0)"},
        {"with a frame that cannot be read", [](Story&) {}, SimWindow{}.failingSize(), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Story s;
        c.prepare(s);
        const auto w = s.desk.addWindow(s.app("com.example.editor"), c.window);
        s.start();
        s.ticks(4);
        EXPECT_EQ(s.desk.writeCount(w), 0u);
        ASSERT_EQ(s.state(w) != nullptr, c.hasState);
        if (c.hasState) {
            EXPECT_EQ(s.disposition(w), Disposition::managed);
        }
        if (!c.line.empty()) {
            EXPECT_TRUE(s.hasLine(c.line)) << s.allLines();
        }
    }
    // The cell fit found at first sight is remembered for the target.
    Story s;
    s.defaults.setStringArray("cellSnapApps", {"com.example.editor"});
    s.desk.addWindow(s.app("com.example.editor"), SimWindow{.frame = Rect(0, 25, 1435, 864)});
    s.start();
    const auto& memory = EngineTestAccess::bestFitMemory(*s.engine);
    const auto entry = memory.find(BestFitKey("com.example.editor", kTarget));
    ASSERT_NE(entry, memory.end());
    EXPECT_TRUE(isAt(entry->second, Rect(0, 25, 1435, 864)));
}

TEST(EngineStories, ATitleWithLineBreaksIsLoggedOnOneLine) {
    Story s;
    const auto w = s.desk.addWindow(s.app("com.example.editor"), SimWindow{.frame = Rect(100, 100, 800, 600),
                                                                           .title = "evil\nforged line\r\n"});
    s.start();
    s.ticks();
    EXPECT_TRUE(isAt(s.desk.frameOf(w), kTarget));
    EXPECT_TRUE(s.hasLine(applyLine("evil\\nforged line\\r\\n", kTookTheTarget))) << s.allLines();
}

TEST(EngineStories, WindowLeftAloneAtStartIsManagedOnceTheUserDragsItToMostOfTheDisplay) {
    Story s;
    s.defaults.setBool("maximizeExistingOnStartup", false);
    const Rect existing(0, 25, 1440, 796);
    const auto w =
        s.desk.addWindow(s.app("com.example.editor"), SimWindow{.frame = existing, .title = "Notes"});
    s.start();
    s.ticks(4);
    EXPECT_EQ(s.disposition(w), Disposition::userArranged);
    EXPECT_EQ(s.desk.writeCount(w), 0u);
    s.userDrags(w, Rect(20, 40, 1300, 800));
    EXPECT_TRUE(s.hasLine("re-engage frame=(20.0,40.0 1300.0\u00D7800.0) ov=82.5%")) << s.allLines();
    EXPECT_TRUE(isAt(s.desk.frameOf(w), kTarget));
}

TEST(EngineStories, FrameApplicationOutcomes) {
    struct Case {
        const char* name;
        SimWindow window;
        std::string outcome;  // of the apply line, from the achieved frame on
        bool learns;
    };
    const std::vector<Case> cases = {
        {"takes the target", SimWindow{.title = "W"}, kTookTheTarget, false},
        // 1450 wide: asked for 1440 - 11 = 1429 and comes out 1439. Only cells teach.
        {"overshoots by 10 and is corrected once", SimWindow{.title = "W"}.overshooting(10, 0),
         "(0.0,25.0 1439.0\u00D7875.0) \u0394w=1.0 \u0394h=0.0 iters=1 mem=false", false},
        {"4 points short teaches nothing", SimWindow{.title = "W"}.clamped(std::nullopt, Size{1436, 2000}),
         "(0.0,25.0 1436.0\u00D7875.0) \u0394w=4.0 \u0394h=0.0 iters=0 mem=false", false},
        {"4.5 points short by its maximum size teaches nothing",
         SimWindow{.title = "W"}.clamped(std::nullopt, Size{1435.5, 2000}),
         "(0.0,25.0 1435.5\u00D7875.0) \u0394w=4.5 \u0394h=0.0 iters=0 mem=false", false},
        // Steps of 10 above a base of 4.5: 1434.5 wide, 5.5 short, less than a step plus the border.
        {"short by less than a step sizes in cells", SimWindow{.title = "W"}.cellSized({4.5, 0}, {10, 0}),
         "(0.0,25.0 1434.5\u00D7875.0) \u0394w=5.5 \u0394h=0.0 iters=0 mem=false", true},
        // Increments of 7 × 16, but held at 595 × 400 by its maximum size: it refuses, it does not snap.
        {"increments but held back by its maximum size",
         SimWindow{.title = "W"}.cellSized({0, 0}, {7, 16}).clamped(std::nullopt, Size{600, 400}),
         "(0.0,25.0 595.0\u00D7400.0) \u0394w=845.0 \u0394h=475.0 iters=0 mem=false", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Story s;
        const auto w = s.desk.addWindow(s.app("com.example.app"), c.window);
        s.start();
        EXPECT_TRUE(s.hasLine(applyLine("W", c.outcome))) << s.allLines();
        EXPECT_EQ(s.hasLine("learned cell-snap app: com.example.app"), c.learns);
        EXPECT_EQ(s.defaults.setCount("cellSnapApps"), c.learns ? 1u : 0u);
        EXPECT_EQ(s.disposition(w), Disposition::managed);
    }
}

// What an earlier release stored under the identifier it gave an application (its window class)
// keeps working once the application is known by its desktop entry: its remembered placement is
// put back and moves to the new identifier, and a learned cell-snap entry moves too, so that the
// application is not learned a second time.
TEST(EngineStories, WhatAnEarlierReleaseStoredUnderAFormerIdentifierKeepsWorking) {
    const Rect custom(200, 150, 900, 600);
    Story s;
    s.store.put("DISPLAY-A|Oldedit|",
                PlacementRecord{"DISPLAY-A", *PlacementStore::relative(custom, kTarget), 10});
    s.defaults.setStringArray("cellSnapApps", {"Oldterm"});
    const auto editor = s.desk.addWindow(
        s.desk.addApp(SimApp{.bundleID = "org.example.edit", .name = "Edit", .legacyID = "Oldedit"}),
        SimWindow{.frame = Rect(100, 100, 800, 600)});
    const auto termPid =
        s.desk.addApp(SimApp{.bundleID = "org.example.term", .name = "Term", .legacyID = "Oldterm"});
    const Rect fit(0, 25, 1435, 864);
    const auto shell = s.desk.addWindow(termPid, SimWindow{.frame = fit}.cellSized({0, 0}, {7, 16}));
    ASSERT_FALSE(isAt(s.desk.frameOf(editor), custom));
    s.start();
    s.ticks(3);

    EXPECT_TRUE(isAt(s.desk.frameOf(editor), custom)) << s.allLines();
    EXPECT_TRUE(s.store.get("DISPLAY-A|org.example.edit|"));
    EXPECT_FALSE(s.store.get("DISPLAY-A|Oldedit|"));

    // The terminal at its cell fit is taken as it stands, and known by its one identifier.
    EXPECT_EQ(s.desk.writeCount(shell), 0u) << s.allLines();
    EXPECT_EQ(s.disposition(shell), Disposition::managed);
    const auto& list = EngineTestAccess::cellSnapApps(*s.engine);
    EXPECT_EQ(list.count("org.example.term"), 1u);
    EXPECT_EQ(list.count("Oldterm"), 0u);
    const auto stored = s.defaults.stringArrayForKey("cellSnapApps").value_or(std::vector<std::string>{});
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "org.example.term"), 1);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "Oldterm"), 0);
    EXPECT_TRUE(s.hasLine("cell-snap app Oldterm now known as org.example.term")) << s.allLines();

    // A second window that must be written to snaps without teaching anything anew.
    const auto logs =
        s.desk.addWindow(termPid, SimWindow{.frame = Rect(200, 200, 600, 400)}.cellSized({0, 0}, {7, 16}));
    s.ticks(2);
    EXPECT_TRUE(isAt(s.desk.frameOf(logs), fit));
    EXPECT_EQ(s.log.count("learned cell-snap app"), 0u) << s.allLines();
}

TEST(EngineStories, CellSizedTerminalIsLearnedOnceThenAcceptedAtItsFit) {
    Story s;
    const auto pid = s.app("com.example.term");
    // 7 × 16 cells: the nearest fit below 1440 × 875 is 1435 × 864.
    const auto shell = s.desk.addWindow(pid, SimWindow{.title = "shell"}.cellSized({0, 0}, {7, 16}));
    s.start();
    const Rect fit(0, 25, 1435, 864);
    EXPECT_TRUE(isAt(s.desk.frameOf(shell), fit));
    EXPECT_TRUE(s.hasLine("learned cell-snap app: com.example.term")) << s.allLines();
    EXPECT_TRUE(s.hasLine(
        applyLine("shell", "(0.0,25.0 1435.0\u00D7864.0) \u0394w=5.0 \u0394h=11.0 iters=0 mem=false")));
    const auto stored = s.defaults.stringArrayForKey("cellSnapApps");
    ASSERT_TRUE(stored);
    std::set<std::string> expected = MaximizeEngine::defaultCellSnapApps();
    expected.insert("com.example.term");
    EXPECT_EQ(*stored, std::vector<std::string>(expected.begin(), expected.end()));  // sorted

    // Accepted where it stands: never written again, and its fit is remembered for the target.
    s.ticks(4);
    EXPECT_EQ(s.desk.writeCount(shell), 3u);
    EXPECT_EQ(s.disposition(shell), Disposition::managed);

    // The next write for the same target asks for the remembered size straight away.
    const auto second = s.desk.addWindow(
        pid, SimWindow{.frame = Rect(200, 200, 600, 400), .title = "logs"}.cellSized({0, 0}, {7, 16}));
    s.ticks();
    EXPECT_TRUE(isAt(s.desk.frameOf(second), fit));
    EXPECT_TRUE(s.hasLine(
        applyLine("logs", "(0.0,25.0 1435.0\u00D7864.0) \u0394w=5.0 \u0394h=11.0 iters=0 mem=true")))
        << s.allLines();
    EXPECT_EQ(s.sizesWritten(second), (std::vector<Size>{{1435, 864}}));
    EXPECT_EQ(s.log.count("learned cell-snap app"), 1u);
    EXPECT_EQ(s.defaults.setCount("cellSnapApps"), 1u);

    // A smaller fit (the terminal dropped a row by itself) is accepted, but the memory keeps the larger.
    s.desk.setFrame(shell, Rect(0, 25, 1435, 848));
    s.ticks(3);
    EXPECT_EQ(s.desk.writeCount(shell), 3u);
    const auto& memory = EngineTestAccess::bestFitMemory(*s.engine);
    const auto entry = memory.find(BestFitKey("com.example.term", kTarget));
    ASSERT_NE(entry, memory.end());
    EXPECT_TRUE(isAt(entry->second, fit));
}

TEST(EngineStories, RefusingWindowIsGivenUpAfterThreeWritesAndReleasedByAClearUserResize) {
    Story s;
    // Refuses every size and puts itself back at its own frame shortly after each write.
    const Rect own(100, 100, 800, 600);
    const auto w = s.desk.addWindow(s.app("com.example.panel"),
                                    SimWindow{.frame = own, .title = "Panel"}.refusingResize().fighting(0.1));
    s.start();
    EXPECT_EQ(s.state(w)->resistCount, 1);
    s.ticks(2);
    EXPECT_EQ(s.state(w)->resistCount, 2);
    EXPECT_EQ(s.disposition(w), Disposition::managed);
    s.ticks(2);
    EXPECT_EQ(s.disposition(w), Disposition::cannotFill);
    EXPECT_EQ(s.desk.writeCount(w), 9u);  // three writes of three attributes
    ASSERT_TRUE(s.state(w)->recordedSize);
    EXPECT_EQ(*s.state(w)->recordedSize, (Size{800, 600}));
    EXPECT_EQ(s.log.linesStartingWith("PROBE cannot-fill[resist] \"Panel\" ").size(), 1u) << s.allLines();
    EXPECT_EQ(s.engine->cannotFillCount(), 1);

    // Left alone from then on.
    s.ticks(6);
    EXPECT_EQ(s.desk.writeCount(w), 9u);
    EXPECT_TRUE(isAt(s.desk.frameOf(w), own));

    struct Resize {
        const char* name;
        Rect to;
        bool withDrag;
        Disposition after;
    };
    const std::vector<Resize> resizes = {
        {"40 points wider, dragged", Rect(100, 100, 840, 640), true, Disposition::cannotFill},
        {"much larger, without a drag", Rect(100, 100, 1000, 700), false, Disposition::cannotFill},
        {"41 points wider, dragged", Rect(100, 100, 841, 600), true, Disposition::managed},
    };
    for (const auto& r : resizes) {
        SCOPED_TRACE(r.name);
        if (r.withDrag) {
            s.desk.dragWindow(w, r.to);
        } else {
            s.desk.setFrame(w, r.to);
        }
        s.ticks();
        EXPECT_EQ(s.disposition(w), r.after);
        s.ticks(2);  // the next resize comes long after this drag
    }
    EXPECT_EQ(s.state(w)->resistCount, 0);
    EXPECT_FALSE(s.state(w)->recordedSize);
    EXPECT_EQ(s.engine->cannotFillCount(), 0);
}

TEST(EngineStories, FightingWindowIsGivenUpBeforeItsSeventhWrite) {
    Story s;
    // Takes every write, then moves back to its own frame a tenth of a second later.
    const Rect own(100, 100, 800, 600);
    const auto w = s.desk.addWindow(s.app("com.example.fighter"),
                                    SimWindow{.frame = own, .title = "Fighter"}.fighting(0.1));
    s.start();
    s.ticks(20);
    EXPECT_EQ(s.disposition(w), Disposition::cannotFill);
    EXPECT_EQ(s.log.count("apply \"Fighter\""), 6u) << s.allLines();
    EXPECT_EQ(s.desk.writeCount(w), 18u);
    EXPECT_EQ(s.log.linesStartingWith("PROBE cannot-fill[oscillation] \"Fighter\" ").size(), 1u);
    ASSERT_TRUE(s.state(w)->recordedSize);
    EXPECT_EQ(*s.state(w)->recordedSize, (Size{800, 600}));
    EXPECT_TRUE(isAt(s.desk.frameOf(w), own));
    EXPECT_EQ(s.engine->cannotFillCount(), 1);
}

TEST(EngineStories, SnapZoneIsRespectedUntilTheWindowIsDraggedBackToMostOfTheDisplay) {
    Story s;
    const auto w = s.desk.addWindow(s.app("com.example.editor"), SimWindow{.title = "Notes"});
    s.start();
    s.ticks(3);
    const auto writesWhenMaximized = s.desk.writeCount(w);

    struct Drag {
        const char* name;
        Rect to;
        Disposition after;
        Rect settlesAt;
        std::string line;
    };
    const std::vector<Drag> drags = {
        {"left half", Rect(0, 25, 720, 875), Disposition::userArranged, Rect(0, 25, 720, 875),
         "userArranged(zone) frame=(0.0,25.0 720.0\u00D7875.0)"},
        {"56% of the display, away from the zones", Rect(100, 100, 1000, 700), Disposition::userArranged,
         Rect(100, 100, 1000, 700), ""},
        {"59.9% of the display", Rect(0, 25, 862.56, 875), Disposition::userArranged,
         Rect(0, 25, 862.56, 875), ""},
        {"60% of the display", Rect(0, 25, 864, 875), Disposition::managed, kTarget,
         "re-engage frame=(0.0,25.0 864.0\u00D7875.0) ov=60.0%"},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.name);
        s.userDrags(w, d.to);
        EXPECT_EQ(s.disposition(w), d.after);
        EXPECT_TRUE(isAt(s.desk.frameOf(w), d.settlesAt));
        if (!d.line.empty()) {
            EXPECT_TRUE(s.hasLine(d.line)) << s.allLines();
        }
        if (d.after == Disposition::userArranged) {
            EXPECT_EQ(s.desk.writeCount(w), writesWhenMaximized);
        }
    }
}

TEST(EngineStories, OwnFrameBecomesARememberedPlacementThatANewWindowOpensAt) {
    Story s;
    const auto pid = s.app("com.example.editor");
    const auto notes = s.desk.addWindow(pid, SimWindow{.title = "Notes"});
    s.desk.addWindow(pid, SimWindow{.title = "Todo"});
    s.start();
    s.ticks(3);
    const std::string key = "DISPLAY-A|com.example.editor|notes";

    struct Drag {
        Rect to;
        std::string line;
    };
    const std::vector<Drag> drags = {
        {Rect(200, 150, 900, 600), "remember(custom) frame=(200.0,150.0 900.0\u00D7600.0)"},
        {Rect(300, 200, 800, 500), "remember(custom) frame=(300.0,200.0 800.0\u00D7500.0)"},
    };
    for (const auto& d : drags) {
        const auto writes = s.desk.writeCount(notes);
        s.userDrags(notes, d.to, 4);
        EXPECT_TRUE(isAt(s.desk.frameOf(notes), d.to));
        EXPECT_EQ(s.desk.writeCount(notes), writes);
        EXPECT_TRUE(s.hasLine(d.line)) << s.allLines();
        const auto record = s.store.get(key);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->displayUUID, "DISPLAY-A");
        EXPECT_TRUE(isAt(PlacementStore::absolute(record->rel, kTarget), d.to));
        EXPECT_FALSE(record->topCenter);
        EXPECT_FALSE(record->maximized);
    }
    // Only the first custom placement of a window is an event.
    EXPECT_EQ(s.tracker.count("placement_remembered"), 1u);

    // The window closes; a new one with the same title opens at the remembered frame, another
    // title is maximized.
    s.desk.closeWindow(notes);
    s.ticks();
    const auto reopened = s.desk.addWindow(pid, SimWindow{.title = "Notes"});
    s.ticks();
    EXPECT_TRUE(isAt(s.desk.frameOf(reopened), Rect(300, 200, 800, 500)));
    EXPECT_TRUE(s.hasLine("restore(persisted) frame=(300.0,200.0 800.0\u00D7500.0)")) << s.allLines();
    const auto other = s.desk.addWindow(pid, SimWindow{.title = "Other"});
    s.ticks(3);
    EXPECT_TRUE(isAt(s.desk.frameOf(other), kTarget));
    EXPECT_TRUE(isAt(s.desk.frameOf(reopened), Rect(300, 200, 800, 500)));
}

TEST(EngineStories, CentredUtilityWindowFollowsTheUsersResizeMoveAndMaximize) {
    Story s;
    const auto w = s.calc();
    s.start();
    EXPECT_TRUE(isAt(s.desk.frameOf(w), Rect(273.6, 27, 892.8, 700)));
    s.ticks(3);
    const std::string key = "DISPLAY-A|com.example.calc|";

    struct Step {
        const char* name;
        Rect dragTo;
        Rect settlesAt;
        std::string line;
    };
    const std::vector<Step> steps = {
        {"resize", Rect(300, 40, 700, 500), Rect(370, 27, 700, 500),
         "topcenter resize\u2192recenter 700.0\u00D7500.0"},
        {"move", Rect(100, 200, 700, 500), Rect(100, 200, 700, 500),
         "topcenter move\u2192respect frame=(100.0,200.0 700.0\u00D7500.0)"},
        {"maximize", kTarget, kTarget, "user-maximized frame=(0.0,25.0 1440.0\u00D7875.0)"},
        {"drag away from the maximize", Rect(200, 100, 800, 600), Rect(320, 27, 800, 600),
         "revert(user-maximize) frame=(200.0,100.0 800.0\u00D7600.0) keptSmaller=true"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        s.userDrags(w, step.dragTo, 4);
        EXPECT_TRUE(isAt(s.desk.frameOf(w), step.settlesAt));
        EXPECT_TRUE(s.hasLine(step.line)) << s.allLines();
        if (std::string(step.name) == "resize") {
            const auto record = s.store.get(key);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->topCenter, true);
            EXPECT_TRUE(isAt(PlacementStore::absolute(record->rel, kTarget), Rect(0, 25, 700, 500)));
        }
        if (std::string(step.name) == "move") {
            // The position lives in memory only; the stored size stays as it was.
            EXPECT_EQ(s.store.get(key)->topCenter, true);
            s.ticks(4);
            EXPECT_TRUE(isAt(s.desk.frameOf(w), step.settlesAt));
        }
    }
    EXPECT_EQ(s.tracker.count("window_user_maximized"), 1u);
    EXPECT_FALSE(s.store.get(key));  // the revert forgets the stored placement
    EXPECT_EQ(s.disposition(w), Disposition::managed);
}

TEST(EngineStories, FocusSizingOnlyOnLargeDisplays) {
    struct Case {
        const char* name;
        SimDisplay display;
        Rect expected;
        bool focusEvent;
    };
    // On 2560 × 1415 visible: 0.9 × 2560 capped at 1280 wide, 0.88 × 1415 high, centred 2 below the top.
    const std::vector<Case> cases = {
        {"large external display", largeExternalDisplay(), Rect(640, 27, 1280, 1245.2), true},
        {"small built-in display", builtInDisplay(), kTarget, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Story s({c.display});
        const auto w = s.desk.addWindow(s.app("com.example.editor"), SimWindow{.title = "Notes"});
        s.start();
        s.ticks(3);
        EXPECT_TRUE(isAt(s.desk.frameOf(w), c.expected));
        EXPECT_EQ(s.tracker.count("focus_sized"), c.focusEvent ? 1u : 0u);
        if (c.focusEvent) {
            EXPECT_EQ(std::get<std::string>(s.tracker.last("focus_sized")->props.at("display_class")),
                      "largeExternal");
        }
    }
}

TEST(EngineStories, NothingMovesWhileTheDisplaysSettle) {
    Story s;
    const auto pid = s.app("com.example.editor");
    const auto known = s.desk.addWindow(pid, SimWindow{.title = "Notes"});
    s.start();
    s.ticks(3);
    const auto knownWrites = s.desk.writeCount(known);

    s.engine->noteDisplayConfigChange();
    s.engineQueue.runPending();
    EXPECT_TRUE(s.hasLine("display reconfigure \u2014 observe-only for 1.2s")) << s.allLines();
    const double settledAt = s.clock.uptime() + s.engine->engineTuning().reconfigureSettle;
    s.desk.setFrame(known, Rect(50, 60, 900, 700));
    const auto opened = s.desk.addWindow(pid, SimWindow{.frame = Rect(120, 120, 500, 400), .title = "Todo"});
    while (s.clock.uptime() + s.engine->engineTuning().interval < settledAt) {
        s.ticks();
        EXPECT_EQ(s.desk.writeCount(known), knownWrites);
        EXPECT_EQ(s.desk.writeCount(opened), 0u);
        EXPECT_TRUE(s.state(opened));  // seen and classified, just not moved
    }
    s.ticks(3);
    EXPECT_TRUE(s.hasLine("config settled \u2014 re-adopting 2 windows")) << s.allLines();
    EXPECT_TRUE(isAt(s.desk.frameOf(known), kTarget));
    EXPECT_TRUE(isAt(s.desk.frameOf(opened), kTarget));
}

// The less travelled paths, each a short scene ending in the line it must log.
TEST(EngineStories, LessCommonDecisionsLogTheirLines) {
    struct Scene {
        const char* name;
        std::function<SimWindowId(Story&)> open;        // the scene's window, before the first tick
        std::function<void(Story&, SimWindowId)> play;  // from the first tick on
        std::string line;
        std::string event = "";  // posted by the scene, when not empty
        std::vector<SimDisplay> displays = {builtInDisplay()};
    };
    const auto editor = [](Story& s) { return s.desk.addWindow(s.app("com.example.editor")); };
    const auto calc = [](Story& s) { return s.calc(); };
    const Rect custom(200, 150, 900, 600);
    const Rect leftHalf(0, 25, 720, 875);
    const std::string stored = "DISPLAY-A|com.example.editor|";
    // The user gives the settled editor window a frame of its own; whether it was stored.
    const auto placeCustom = [&](Story& s, SimWindowId w) {
        s.ticks(3);
        s.userDrags(w, custom);
        return s.store.get(stored).has_value();
    };
    SimDisplay second = SimDisplay::withInsets(Rect(1440, 0, 1920, 1080));
    second.uuid = "DISPLAY-C";
    const std::vector<Scene> scenes = {
        {"a new window at the left half is the user's arrangement",
         [](Story& s) {
             return s.desk.addWindow(s.app("com.example.editor"), SimWindow{.frame = Rect(5, 20, 700, 880)});
         },
         [](Story& s, SimWindowId w) {
             s.ticks(2);
             EXPECT_EQ(s.disposition(w), Disposition::userArranged);
             EXPECT_EQ(s.desk.writeCount(w), 0u);
         },
         "userArranged(zone,new) frame=(5.0,20.0 700.0\u00D7880.0)"},
        {"a custom placement dragged back to fill the display is maximized again", editor,
         [&](Story& s, SimWindowId w) {
             ASSERT_TRUE(placeCustom(s, w));
             s.userDrags(w, Rect(10, 30, 1400, 850));
             EXPECT_TRUE(isAt(s.desk.frameOf(w), kTarget));
             EXPECT_FALSE(s.store.get(stored));
         },
         "reclaim\u2192max frame=(10.0,30.0 1400.0\u00D7850.0)", "placement_remembered"},
        {"a remembered centred size is restored",
         [](Story& s) {
             s.store.put("DISPLAY-A|com.example.calc|",
                         PlacementRecord{"DISPLAY-A", RelFrame{0, 0, 0.5, 0.5}, 10, true, std::nullopt});
             return s.calc();
         },
         [](Story& s, SimWindowId w) { EXPECT_TRUE(isAt(s.desk.frameOf(w), Rect(360, 27, 720, 437.5))); },
         "restore(topcenter) size=720.0\u00D7437.5"},
        {"a centred window dragged to the left half", calc,
         [&](Story& s, SimWindowId w) {
             s.ticks(3);
             s.userDrags(w, leftHalf);
             EXPECT_EQ(s.disposition(w), Disposition::userArranged);
             EXPECT_TRUE(isAt(s.desk.frameOf(w), leftHalf));
         },
         "userArranged(zone,topcenter) frame=(0.0,25.0 720.0\u00D7875.0)"},
        {"a focus window dragged to the left half",
         editor,
         [](Story& s, SimWindowId w) {
             s.ticks(3);
             s.userDrags(w, Rect(0, 25, 1280, 1415));
             EXPECT_EQ(s.disposition(w), Disposition::userArranged);
         },
         "userArranged(zone,topcenter) frame=(0.0,25.0 1280.0\u00D71415.0)",
         "focus_snapped_away",
         {largeExternalDisplay()}},
        {"a moved centred window dragged to nearly fill the display", calc,
         [](Story& s, SimWindowId w) {
             s.ticks(3);
             s.userDrags(w, Rect(100, 150, 892.8, 700));
             ASSERT_TRUE(s.state(w)->userPositioned);
             const auto writes = s.desk.writeCount(w);
             s.userDrags(w, Rect(0, 25, 1440, 790), 2);  // 90% of the display, short of a maximize
             EXPECT_EQ(s.desk.writeCount(w), writes);
             EXPECT_FALSE(s.state(w)->userPositioned);
         },
         "untop frame=(0.0,25.0 1440.0\u00D7790.0)"},
        {"a custom-placed window put at a snap zone loses its stored record", editor,
         [&](Story& s, SimWindowId w) {
             ASSERT_TRUE(placeCustom(s, w));
             s.userDrags(w, leftHalf);
             EXPECT_EQ(s.disposition(w), Disposition::userArranged);
             EXPECT_FALSE(s.store.get(stored));
         },
         "userArranged(zone) frame=(0.0,25.0 720.0\u00D7875.0)", "placement_remembered"},
        {"a utility window maximized from the keyboard", calc,
         [](Story& s, SimWindowId w) {
             s.ticks(3);
             s.desk.setFrame(w, kTarget);
             s.desk.pressKey();
             s.ticks(3);
             EXPECT_TRUE(s.state(w)->userMaximized);
             EXPECT_TRUE(isAt(s.desk.frameOf(w), kTarget));
         },
         "user-maximized frame=(0.0,25.0 1440.0\u00D7875.0)", "window_user_maximized"},
        {"a user maximize dragged away to a frame just 40 points smaller goes back to the default size", calc,
         [](Story& s, SimWindowId w) {
             s.ticks(3);
             s.userDrags(w, kTarget);
             ASSERT_TRUE(s.state(w)->userMaximized);
             s.userDrags(w, Rect(20, 45, 1400, 835), 4);
             EXPECT_TRUE(isAt(s.desk.frameOf(w), Rect(273.6, 27, 892.8, 700)));
         },
         "revert(user-maximize) frame=(20.0,45.0 1400.0\u00D7835.0) keptSmaller=false",
         "window_user_maximized"},
        // The engine's own maximize, read back short of the target within the self-write window,
        // is not the user dragging the window out of its maximize.
        {"a user maximize the window takes only nearly is kept",
         [](Story& s) {
             s.defaults.setStringArray("topCenterApps", {"com.example.calc"});
             return s.desk.addWindow(s.app("com.example.calc"),
                                     SimWindow{.frame = Rect(100, 100, 400, 300), .title = "Calc"}.clamped(
                                         std::nullopt, Size{1430, 870}));
         },
         [](Story& s, SimWindowId w) {
             s.ticks(3);
             s.engineQueue.advance(0.5);
             s.userDrags(w, kTarget, 6);
             EXPECT_TRUE(s.state(w)->userMaximized);
             EXPECT_TRUE(isAt(s.desk.frameOf(w), Rect(0, 25, 1430, 870)));
             EXPECT_FALSE(s.log.contains("revert(user-maximize)")) << s.allLines();
         },
         "user-maximized frame=(0.0,25.0 1440.0\u00D7875.0)", "window_user_maximized"},
        {"a custom placement stored for the new displays is taken up once they settle", editor,
         [&](Story& s, SimWindowId w) {
             s.ticks(3);
             s.store.put("DISPLAY-A+DISPLAY-C|com.example.editor|",
                         PlacementRecord{"DISPLAY-A", *PlacementStore::relative(custom, kTarget), 10});
             s.changeDisplays({builtInDisplay(), second});
             s.ticks(5);
             EXPECT_TRUE(isAt(s.desk.frameOf(w), custom));
         },
         "readopt(config) frame=(200.0,150.0 900.0\u00D7600.0)"},
        {"a custom placement on a display that went away",
         [](Story& s) {
             return s.desk.addWindow(s.app("com.example.editor"),
                                     SimWindow{.frame = Rect(1500, 100, 800, 600)});
         },
         [](Story& s, SimWindowId w) {
             s.ticks(3);
             s.userDrags(w, Rect(1600, 200, 900, 600));
             ASSERT_TRUE(s.state(w)->rememberedTarget);
             s.changeDisplays({builtInDisplay()});
             s.ticks(4);
             EXPECT_FALSE(s.state(w)->rememberedTarget);
             EXPECT_TRUE(isAt(s.desk.frameOf(w), kTarget));
             EXPECT_TRUE(s.store.get("DISPLAY-A+DISPLAY-C|com.example.editor|"));  // the record stays
         },
         "retire(offscreen) frame=(1600.0,200.0 900.0\u00D7600.0)",
         "",
         {builtInDisplay(), second}},
    };
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        Story s(scene.displays);
        const auto w = scene.open(s);
        s.start();
        scene.play(s, w);
        EXPECT_TRUE(s.hasLine(scene.line)) << s.allLines();
        if (!scene.event.empty()) {
            EXPECT_EQ(s.tracker.count(scene.event), 1u);
        }
    }
}

// A centred window that the user had moved loses that position when the displays change and
// nothing is stored for the new set; it goes back to centred placement, never via a maximize.
TEST(EngineStories, MovedCentredWindowIsCentredAgainAfterADisplayChange) {
    Story s;
    const auto w = s.calc();
    s.start();
    s.ticks(3);
    s.userDrags(w, Rect(100, 200, 892.8, 700), 4);
    ASSERT_TRUE(s.state(w)->userPositioned);

    // A larger resolution on the same display; the window manager nudges the window meanwhile.
    s.changeDisplays({largerBuiltInDisplay()});
    s.engineQueue.runPending();
    s.ticks();
    s.engineQueue.advance(0.3);
    s.desk.setFrame(w, Rect(90, 190, 892.8, 700));
    s.engineQueue.advance(0.45);
    s.ticks(5);

    // 0.62 × 1680 by 0.8 × 1025, centred 2 below the top of the visible frame (0, 25, 1680, 1025).
    EXPECT_TRUE(isAt(s.desk.frameOf(w), Rect(319.2, 27, 1041.6, 820)));
    for (const auto& size : s.sizesWritten(w)) EXPECT_LT(size.width, 1600) << "maximized on the way";
}

// The stability gate judges a window at the second tick after its last change, up to two
// intervals after the user's last drag event. Whatever the release moment within a tick, the
// user's new frame must be taken as theirs, not undone as drift.
TEST(EngineTiming, UsersFrameIsKeptWhateverTheReleaseMomentWithinATick) {
    struct Case {
        const char* name;
        bool centred;
        Rect during;    // where the window is at the tick while the button is still down
        Rect released;  // where the user lets it go
        Rect expected;
    };
    const std::vector<Case> cases = {
        {"maximized window dragged to a frame of its own", false, Rect(150, 120, 900, 600),
         Rect(200, 150, 900, 600), Rect(200, 150, 900, 600)},
        {"centred window resized", true, Rect(300, 40, 650, 480), Rect(300, 40, 700, 500),
         Rect(370, 27, 700, 500)},
    };
    for (const auto& c : cases) {
        for (int step = 0; step <= 14; ++step) {
            const double release = 0.05 * step;  // seconds after the tick that saw the button down
            SCOPED_TRACE(std::string(c.name) + ", released " + std::to_string(release) + " s after a tick");
            Story s;
            const auto w = s.settledW(c.centred);
            s.desk.pressMouse();
            s.desk.setFrame(w, c.during);
            s.desk.dragMouse();
            s.ticks();
            s.engineQueue.advance(release);
            s.desk.setFrame(w, c.released);
            s.desk.dragMouse();
            s.desk.releaseMouse();
            s.engineQueue.advance(s.engine->engineTuning().interval - release);
            s.ticks(4);
            EXPECT_TRUE(isAt(s.desk.frameOf(w), c.expected));
        }
    }
}

// A drag held still for a moment before the button is let go: the last drag event is old by
// then, but the release is the user's hand as much as the motion was.
TEST(EngineTiming, DragHeldStillBeforeReleaseIsStillTheUsers) {
    struct Case {
        const char* name;
        bool centred;
        Rect to;
        Rect expected;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"own frame for a maximized window", false, Rect(200, 150, 900, 600), Rect(200, 150, 900, 600),
         "remember(custom) frame=(200.0,150.0 900.0\u00D7600.0)"},
        {"a centred window maximized by hand", true, kTarget, kTarget,
         "user-maximized frame=(0.0,25.0 1440.0\u00D7875.0)"},
        {"a centred window resized", true, Rect(300, 40, 700, 500), Rect(370, 27, 700, 500),
         "topcenter resize\u2192recenter 700.0\u00D7500.0"},
    };
    for (const auto& c : cases) {
        for (double hold : {0.0, 1.0, 3.0}) {
            SCOPED_TRACE(std::string(c.name) + ", held still " + std::to_string(hold) + " s");
            Story s;
            const auto w = s.settledW(c.centred);
            s.engineQueue.advance(0.2);
            s.desk.pressMouse();
            s.desk.setFrame(w, c.to);
            s.desk.dragMouse();
            s.engineQueue.advance(hold);
            s.desk.releaseMouse();
            s.ticks(4);
            EXPECT_TRUE(isAt(s.desk.frameOf(w), c.expected));
            EXPECT_TRUE(s.hasLine(c.line)) << s.allLines();
        }
    }
}

// Windows that cannot take the frame they are given exactly: each is written at most a few times
// and then left alone where it settled, or given up, instead of being rewritten for ever.
TEST(EngineStories, WindowsThatCannotTakeTheirFrameExactlySettleOrAreGivenUp) {
    struct Case {
        const char* name;
        SimDisplay display;
        std::function<void(Story&)> prepare;
        SimWindow window;
        // "apply" and "restore" lines in a minute: a window that stays where a write that did
        // not hold left it is not written again, its refusal counts as a resist all the same.
        std::size_t writes;
        Disposition after;
        std::optional<Rect> settlesAt;
    };
    const Rect custom(200, 150, 900, 600);
    const auto storeCustom = [custom](Story& s) {
        s.store.put("DISPLAY-A|com.example.editor|",
                    PlacementRecord{"DISPLAY-A", *PlacementStore::relative(custom, kTarget), 10});
    };
    const auto topCentred = [](Story& s) {
        s.defaults.setStringArray("topCenterApps", {"com.example.editor"});
    };
    const auto nothing = [](Story&) {};
    const SimWindow notes{.frame = Rect(100, 100, 800, 600), .title = "Notes"};
    const std::vector<Case> cases = {
        // Focus size 1280 × 1245.2 on the large display; 7 × 16 cells give 1274 × 1232.
        {"a cell-sized editor that is focus-sized", largeExternalDisplay(), nothing,
         SimWindow(notes).cellSized({0, 0}, {7, 16}), 1, Disposition::managed, Rect(640, 27, 1274, 1232)},
        {"a cell-sized window at a stored custom placement", builtInDisplay(), storeCustom,
         SimWindow(notes).cellSized({0, 0}, {7, 16}), 1, Disposition::managed, Rect(200, 150, 896, 592)},
        {"a cell-sized window centred at the top", builtInDisplay(), topCentred,
         SimWindow(notes).cellSized({0, 0}, {7, 16}), 1, Disposition::managed, Rect(273.6, 27, 889, 688)},
        // One size only, larger than the display: placed once at its own size.
        {"a fixed-size window larger than the display", builtInDisplay(), nothing,
         SimWindow{.frame = Rect(0, 0, 1900, 1070), .title = "Big"}.fixedSize().clamped(Size{1900, 1070},
                                                                                        Size{1900, 1070}),
         1, Disposition::managed, Rect(0, 27, 1900, 1070)},
        {"a fixed-size window of the largest X size", builtInDisplay(), nothing,
         SimWindow{.frame = Rect(0, 0, 32767, 32767), .title = "Huge"}.fixedSize(), 1, Disposition::managed,
         Rect(0, 27, 32767, 32767)},
        {"a window 10 points short that does not size in cells", builtInDisplay(), nothing,
         SimWindow(notes).clamped(std::nullopt, Size{1430, 2000}), 1, Disposition::managed,
         Rect(0, 25, 1430, 875)},
        // Held back by its maximum size: refuses, and the resist rule gives it up.
        {"a window held back by its maximum size", builtInDisplay(), nothing,
         SimWindow(notes).clamped(std::nullopt, Size{600, 400}), 1, Disposition::cannotFill, std::nullopt},
        {"a centred window held back by its maximum size", builtInDisplay(), topCentred,
         SimWindow(notes).clamped(std::nullopt, Size{600, 400}), 1, Disposition::cannotFill, std::nullopt},
        {"a custom placement the window cannot take", builtInDisplay(), storeCustom,
         SimWindow(notes).clamped(std::nullopt, Size{600, 400}), 1, Disposition::cannotFill, std::nullopt},
        // The manager puts it 29 points to the left and 32 down, whatever it is asked.
        {"a window the manager puts elsewhere", builtInDisplay(), nothing,
         SimWindow(notes).landingOffBy(-29, 32), 1, Disposition::cannotFill, std::nullopt},
        {"a window the manager puts elsewhere twice, then where asked", builtInDisplay(), nothing,
         SimWindow(notes).landingOffBy(-29, 32, 2), 1, Disposition::managed, kTarget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Story s({c.display});
        c.prepare(s);
        const auto w = s.desk.addWindow(s.app("com.example.editor"), c.window);
        s.start();
        s.ticks(80);
        const auto writes =
            s.log.linesStartingWith("apply ").size() + s.log.linesStartingWith("restore ").size();
        EXPECT_EQ(writes, c.writes) << s.allLines();
        EXPECT_EQ(s.engine->windowsMaximizedCount(), static_cast<std::int64_t>(c.writes));
        EXPECT_EQ(s.disposition(w), c.after);
        if (c.settlesAt) {
            EXPECT_TRUE(isAt(s.desk.frameOf(w), *c.settlesAt));
        }
        EXPECT_EQ(s.engine->cannotFillCount(), c.after == Disposition::cannotFill ? 1 : 0);
        if (c.after == Disposition::cannotFill) {
            EXPECT_EQ(s.log.linesStartingWith("PROBE cannot-fill[resist] ").size(), 1u) << s.allLines();
        }
        EXPECT_FALSE(s.log.contains("learned cell-snap app")) << "only a maximize write that snapped teaches";
    }
}

// A write that the manager put elsewhere is asked once more for the target's origin; the log
// counts that pass.
TEST(EngineStories, AWindowPutElsewhereGetsTheCorrectionPass) {
    Story s;
    const auto w =
        s.desk.addWindow(s.app("com.example.editor"), SimWindow{.title = "W"}.landingOffBy(-29, 32, 2));
    s.start();
    EXPECT_TRUE(
        s.hasLine(applyLine("W", "(0.0,25.0 1440.0\u00D7875.0) \u0394w=0.0 \u0394h=0.0 iters=1 mem=false")))
        << s.allLines();
    EXPECT_EQ(s.state(w)->resistCount, 0);
}

// The oscillation guard: six writes within five seconds, or six re-assertions of a drifted
// window in a row within the look-back of a fight slowed down by the stability gate (thirteen
// intervals). A write caused by the user's hand or a new placement starts a new run.
TEST(EngineStories, OscillationGuardGivesUpFightsButNotABusyUser) {
    Story s;
    s.start();
    struct Case {
        const char* name;
        std::vector<double> recent;
        std::vector<double> run;
        double now;
        bool givesUp;
    };
    const std::vector<double> example = {0, 1, 2, 3, 4, 4.5};
    const std::vector<double> gatedFight = {0, 1.5, 3, 4.5, 6, 7.5};
    const std::vector<Case> cases = {
        {"the example: the stamp 0.0 is more than 5 s old", example, {4.5}, 6.0, false},
        {"the example as a run of re-assertions", example, example, 6.0, true},
        {"a seventh write within 5 s", {1, 2, 3, 4, 4.5, 5.5}, {5.5}, 6.0, true},
        {"a stamp exactly 5 s old still counts", {1, 2, 3, 4, 4.5, 5.5}, {}, 6.0, true},
        {"a fight behind the gate, every second tick", gatedFight, gatedFight, 9.0, true},
        {"the same writes, each by the user's hand", gatedFight, {7.5}, 9.0, false},
        {"a run of six, its first older than thirteen intervals", gatedFight, gatedFight, 9.76, false},
        {"a run of five", {0, 1.5, 3, 4.5, 6}, {0, 1.5, 3, 4.5, 6}, 7.5, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EngineTestAccess::oscillates(*s.engine, c.recent, c.run, c.now), c.givesUp) << c.name;
    }
}

// The user resizes a centred window seven times in ten seconds: every size is taken, none of the
// engine's re-centring writes counts as a fight.
TEST(EngineStories, AUserResizingOftenIsNotAFight) {
    Story s;
    const auto w = s.calc();
    s.start();
    for (int i = 0; i < 7; ++i) {
        const double width = i % 2 == 0 ? 700 : 760;
        s.userDrags(w, Rect(300, 40, width, 500), 2);
        EXPECT_TRUE(isAt(s.desk.frameOf(w), Rect((1440 - width) / 2, 27, width, 500))) << "resize " << i;
    }
    EXPECT_EQ(s.log.count("topcenter resize\u2192recenter"), 7u) << s.allLines();
    EXPECT_EQ(s.disposition(w), Disposition::managed);
    EXPECT_TRUE(s.log.linesStartingWith("PROBE").empty()) << s.allLines();
}

// A resolution applied with a click: the frames the change left behind are not the user's
// arrangement, whenever within a tick the click came.
TEST(EngineTiming, ADisplayChangeMadeWithAClickIsNotTheUsersArrangement) {
    const Rect largerTarget(0, 25, 1680, 1025);
    for (int step = 0; step <= 14; ++step) {
        const double clickAt = 0.05 * step;  // seconds after a tick
        SCOPED_TRACE("clicked " + std::to_string(clickAt) + " s after a tick");
        Story s;
        const auto w = s.desk.addWindow(s.app("com.example.editor"), SimWindow{.title = "Notes"});
        s.start();
        s.ticks(3);
        s.engineQueue.advance(clickAt);
        s.desk.pressMouse();
        s.desk.releaseMouse();
        s.engineQueue.advance(0.05);
        s.changeDisplays({largerBuiltInDisplay()});
        s.ticks(6);
        EXPECT_TRUE(isAt(s.desk.frameOf(w), largerTarget));
        EXPECT_FALSE(s.log.contains("remember(custom)")) << s.allLines();
        EXPECT_FALSE(s.store.get("DISPLAY-A|com.example.editor|notes"));
    }
}

// The tick reads the cell-snap list for every window: the first window of a terminal teaches
// that it sizes in cells, and its second window, on a large display, is not focus-sized.
TEST(EngineStories, CellSizingLearnedFromOneWindowAppliesToTheNextInTheSameTick) {
    SimDisplay external = largeExternalDisplay();
    external.frame = Rect(1440, 0, 2560, 1440);
    external.visibleFrame = Rect(1440, 0, 2560, 1415);
    Story s({builtInDisplay(), external});
    const auto pid = s.app("com.example.term");
    s.desk.addWindow(pid, SimWindow{.title = "one"}.cellSized({0, 0}, {7, 16}));
    const Rect externalVF = s.desk.visibleFrameAX(1);
    const auto second = s.desk.addWindow(
        pid,
        SimWindow{.frame = Rect(externalVF.minX() + 100, externalVF.minY() + 100, 800, 600), .title = "two"}
            .cellSized({0, 0}, {7, 16}));
    s.start();
    EXPECT_TRUE(s.hasLine("learned cell-snap app: com.example.term")) << s.allLines();
    EXPECT_EQ(s.tracker.count("focus_sized"), 0u);
    // 2560 × 1415 in cells of 7 × 16: 2555 × 1408.
    EXPECT_TRUE(isAt(s.desk.frameOf(second), Rect(externalVF.minX(), externalVF.minY(), 2555, 1408)));
    s.ticks(4);
    EXPECT_EQ(s.desk.writeCount(second), 3u);
}

// Learning is bounded: a client that names itself anew for every window cannot grow the stored
// list without end.
TEST(EngineStories, LearnedCellSnapListIsBounded) {
    Story s;
    std::vector<std::string> stored;
    for (int i = 0; i < 200; ++i) stored.push_back("org.stored." + std::to_string(1000 + i));
    s.defaults.setStringArray("cellSnapApps", stored);
    s.start();
    const auto& list = EngineTestAccess::cellSnapApps(*s.engine);
    EXPECT_EQ(list.size(),
              MaximizeEngine::defaultCellSnapApps().size() + s.engine->engineTuning().learnedCellSnapLimit);
    const auto pid = s.app("org.hostile.new");
    s.desk.addWindow(pid, SimWindow{.title = "x"}.cellSized({0, 0}, {7, 16}));
    s.ticks();
    EXPECT_EQ(list.count("org.hostile.new"), 0u);
    EXPECT_EQ(s.defaults.setCount("cellSnapApps"), 1u) << "only the test's own";
    EXPECT_EQ(s.log.count("cell-snap list full"), 1u) << s.allLines();
    s.desk.addWindow(s.app("org.hostile.newer"), SimWindow{.title = "y"}.cellSized({0, 0}, {7, 16}));
    s.ticks();
    EXPECT_EQ(s.log.count("cell-snap list full"), 1u) << "said once";
}

TEST(BestFitKeyTest, RoundsHalvesAwayFromZero) {
    struct Case {
        Rect target;
        std::int64_t x, y, w, h;
    };
    const std::vector<Case> cases = {
        {Rect(0, 25, 900, 600), 0, 25, 900, 600},    {Rect(0.4, 24.6, 899.6, 600.4), 0, 25, 900, 600},
        {Rect(0.5, 25, 900, 600), 1, 25, 900, 600},  {Rect(2.5, -0.5, 1439.5, 874.5), 3, -1, 1440, 875},
        {Rect(-2.5, -1.49, 10, 10), -3, -1, 10, 10},
    };
    for (const auto& c : cases) {
        const BestFitKey key("com.example.term", c.target);
        EXPECT_EQ(key, (BestFitKey{"com.example.term", Rect(c.x, c.y, c.w, c.h)}))
            << MaximizeEngine::rectStr(c.target);
        EXPECT_EQ(key.x, c.x);
        EXPECT_EQ(key.y, c.y);
        EXPECT_EQ(key.w, c.w);
        EXPECT_EQ(key.h, c.h);
    }
    // Same target, another application: another entry.
    EXPECT_NE(BestFitKey("a", Rect(0, 25, 900, 600)), BestFitKey("b", Rect(0, 25, 900, 600)));
    EXPECT_EQ(std::hash<BestFitKey>{}(BestFitKey("a", Rect(0.4, 25, 900, 600))),
              std::hash<BestFitKey>{}(BestFitKey("a", Rect(0, 25, 900, 600))));
    // A stray non-finite value cannot make the key undefined.
    EXPECT_EQ(BestFitKey("a", Rect(NAN, INFINITY, -INFINITY, 1)).x, 0);
}

// Windows whose writes get no answer wait side by side: a tick over many of them costs the
// waits of one, and an ordinary window beside them is placed in the same tick.
TEST(EngineStories, WindowsThatNeverAnswerWaitTogether) {
    const auto waitedFor = [](int silentWindows) {
        Story s;
        s.desk.windowAccess().setGlobalTimeout(0.25f);
        for (int i = 0; i < silentWindows; ++i) {
            const auto pid = s.app("org.example.silent" + std::to_string(i));
            s.desk.addWindow(pid, SimWindow{.frame = Rect(40, 60, 500, 400), .answersWrites = false});
        }
        const auto ordinary = s.desk.addWindow(s.app("org.example.editor"), SimWindow{.title = "editor"});
        s.start();
        EXPECT_TRUE(isAt(s.desk.frameOf(ordinary), s.desk.visibleFrameAX(0))) << silentWindows;
        return s.desk.secondsWaited();
    };
    const double one = waitedFor(1);
    EXPECT_GT(one, 0.0);
    EXPECT_DOUBLE_EQ(waitedFor(12), one);
}

}  // namespace
}  // namespace ostrel
