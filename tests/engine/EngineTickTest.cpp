// The tick loop: timer, pause, the application walk and window filter, pruning, the display
// reconfiguration window and the out-of-turn operations.
#include <gtest/gtest.h>

#include "engine/EngineFixture.h"

namespace ostrel {
namespace {

using Access = EngineTestAccess;

// Drives a MaximizeEngine against a simulated desktop and checks which windows get a record, which
// are moved and what is logged. Ticks come either from the engine's timer, as engineQueue is
// advanced, or directly through tick, where true forces the tick to run even while paused.
// Operations such as maximizeAllNow only queue their work, so a test must run the queue before it
// looks at the result. The clock is moved by hand too, which lets the tests stop just before and
// exactly at a deadline. Tests also write to records and flags through Access to set up states
// that would otherwise take many steps.
class TickTest : public EngineFixture {
protected:
    struct TwoWindows {
        std::int32_t pid;
        SimWindowId first, second;
    };
    // Two windows of one application, seen by a forced tick.
    TwoWindows twoSeenWindows() {
        const auto pid = addApp("com.example.editor");
        const auto first = desk.addWindow(pid);
        const auto second = desk.addWindow(pid);
        tick(true);
        return {pid, first, second};
    }
    // The displays change, and the engine's own handling of that has run.
    void displaysChange() {
        // The call only queues the work. Until the queue has run, the reconfiguration window is
        // not open and a tick would behave as usual.
        engine().noteDisplayConfigChange();
        engineQueue.runPending();
    }
};

// Steps to just before each deadline and then onto it. The first tick is due at 0.30 s, so 0.29 s
// shows no record; the next is due 0.75 s later, so 0.74 s still shows none for the second window.
TEST_F(TickTest, TimerFiresAfterThreeTenthsThenEveryInterval) {
    auto pid = addApp("com.example.editor");
    auto first = desk.addWindow(pid);
    engine().start();
    engineQueue.advance(0.29);
    EXPECT_EQ(stateCount(), 0u);
    engineQueue.advance(0.01);
    EXPECT_NE(stateOf(first), nullptr);

    // Added after the first tick, so only the second one can give it a record.
    auto second = desk.addWindow(pid);
    engineQueue.advance(0.74);
    EXPECT_EQ(stateOf(second), nullptr);
    engineQueue.advance(0.01);
    EXPECT_NE(stateOf(second), nullptr);
}

TEST_F(TickTest, PausedTimerTickChangesNothingButFirstTick) {
    const auto [pid, kept, closed] = twoSeenWindows();
    ASSERT_EQ(stateCount(), 2u);
    // The change and an unpaused tick inside the window are both needed: that tick sets
    // wasReconfiguring, without which there would be nothing to settle later.
    displaysChange();
    tick(false);  // inside the reconfiguration window
    ASSERT_TRUE(Access::wasReconfiguring(engine()));

    // Set by hand after the last completed tick. The reported count therefore stays 0 until
    // another tick completes, and becomes 1 then.
    stateOf(kept)->disposition = Disposition::cannotFill;
    engine().setPaused(true);
    desk.closeWindow(closed);
    auto added = desk.addWindow(pid);
    clock.advance(5);  // the window is over: an unpaused tick would prune and settle now
    // The earlier ticks already used up the flag, so it is raised again to see whether a paused
    // tick clears it.
    Access::firstTick(engine()) = true;

    tick(false);

    EXPECT_FALSE(Access::firstTick(engine())) << "consumed even by a paused tick";
    EXPECT_EQ(stateCount(), 2u) << "no window visited, no state pruned";
    EXPECT_NE(stateOf(closed), nullptr);
    EXPECT_EQ(stateOf(added), nullptr);
    EXPECT_TRUE(Access::wasReconfiguring(engine()));
    EXPECT_EQ(engine().cannotFillCount(), 0) << "the count is not refreshed by a paused tick";
    EXPECT_FALSE(log.contains("config settled"));

    tick(true);  // forced: runs while paused
    EXPECT_EQ(stateOf(closed), nullptr);
    EXPECT_NE(stateOf(added), nullptr);
    EXPECT_TRUE(stateOf(kept)->needsStoreReadopt);
    // The two are the kept window and the added one. The closed window's record is gone before the
    // count is taken.
    EXPECT_EQ(log.count("config settled — re-adopting 2 windows"), 1u);
    EXPECT_EQ(engine().cannotFillCount(), 1);
}

TEST_F(TickTest, ForcedTicksRunWhilePaused) {
    auto pid = addApp("com.example.editor");
    auto w = desk.addWindow(pid);
    engine().setPaused(true);
    engine().maximizeAllNow();
    engineQueue.runPending();
    EXPECT_NE(stateOf(w), nullptr);
    // Dropping the records between the two operations makes the second check depend on
    // reevaluateAll alone; otherwise the record left by maximizeAllNow would satisfy it.
    Access::states(engine()).clear();
    engine().reevaluateAll();
    engineQueue.runPending();
    EXPECT_NE(stateOf(w), nullptr);
}

TEST_F(TickTest, ApplicationsVisitedOrSkippedByTheirRules) {
    struct Case {
        const char* name;
        std::string bid;
        bool excluded;
        bool topCenterApp;
        bool topCenterMode;
        bool sizeSettable;
        bool handled;
    };
    const std::string utility = "org.gnome.Calculator";  // in the built-in exclusion list
    const std::string ordinary = "com.example.editor";
    // Top-centre handling beats exclusion: an excluded application is still handled when it is a
    // top-centre app, or when it is a listed utility and the mode is on. A window whose size is
    // fixed can only be placed, not filled, so with the mode off it is skipped unless its
    // application is a top-centre app.
    const Case cases[] = {
        {"ordinary app", ordinary, false, false, true, true, true},
        {"excluded app", ordinary, true, false, true, true, false},
        {"excluded top-centre app", ordinary, true, true, false, true, true},
        {"top-centre app, size fixed", ordinary, false, true, false, false, true},
        {"size fixed, top-centre mode on", ordinary, false, false, true, false, true},
        {"size fixed, top-centre mode off", ordinary, false, false, false, false, false},
        {"excluded listed utility, mode on", utility, true, false, true, true, true},
        {"excluded listed utility, mode off", utility, true, false, false, true, false},
        {"listed utility not excluded, mode off", utility, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pid = addApp(c.bid);
        SimWindow window;
        window.sizeSettable = c.sizeSettable;
        auto w = desk.addWindow(pid, window);
        // The next call to engine() works with a new engine, without records. The toggles below
        // reverse a setting, so they must not act on one that an earlier row has already toggled.
        destroyEngine();
        if (c.excluded) engine().toggleExclusion(c.bid);
        if (c.topCenterApp) engine().toggleTopCenter(c.bid);
        engine().setTopCenterMode(c.topCenterMode);
        tick(true);
        EXPECT_EQ(stateOf(w) != nullptr, c.handled);
        EXPECT_EQ(stateCount(), c.handled ? 1u : 0u);
        // Leaves the desktop empty for the next row, which is why the total above can be exactly 1
        // or 0.
        desk.quitApp(pid);
    }
}

// Beside the built-in lists, an application's categories say what it is, and rules stored under
// the identifier an earlier release gave it still apply.
TEST_F(TickTest, CategoriesAndEarlierIdentifiersCount) {
    struct Case {
        const char* name;
        std::vector<std::string> categories;
        std::optional<std::string> legacyID;
        bool excludeLegacy;
        bool topCenterMode;
        bool handled;
        bool fills;
    };
    // The Utility category alone is not enough to be treated like a listed utility: with the mode
    // on, the calculator is placed without filling, while the plain utility still fills the
    // visible frame.
    const Case cases[] = {
        {"calculator, mode on", {"Utility", "Calculator"}, {}, false, true, true, false},
        {"calculator, mode off", {"Utility", "Calculator"}, {}, false, false, true, true},
        {"plain utility, mode on", {"Utility"}, {}, false, true, true, true},
        {"excluded under its earlier id", {}, "Galculator", true, false, false, false},
        {"earlier id not excluded", {}, "Galculator", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pid = desk.addApp(SimApp{.bundleID = "galculator.example",
                                      .name = "Galculator",
                                      .legacyID = c.legacyID,
                                      .categories = c.categories});
        auto w = desk.addWindow(pid, SimWindow{});
        destroyEngine();
        // Only the earlier identifier is excluded, never the current one, so the application is
        // skipped only if both are looked up. A row that sets excludeLegacy must also give a
        // legacyID, since it is dereferenced here.
        if (c.excludeLegacy) engine().toggleExclusion(*c.legacyID);
        engine().setTopCenterMode(c.topCenterMode);
        // With focus sizing on, a handled window could be given less than the visible frame, and
        // the comparison below would no longer tell filling from top-centre placement.
        engine().setFocusSizeBigDisplays(false);
        tick(true);
        EXPECT_EQ(stateOf(w) != nullptr, c.handled);
        if (c.handled) {
            EXPECT_EQ(desk.frameOf(w) == desk.visibleFrameAX(), c.fills);
        }
        desk.quitApp(pid);
    }
    // A terminal by its categories sizes in cells like the built-in ones.
    EXPECT_TRUE(MaximizeEngine::isTerminalByCategory({"System", "TerminalEmulator"}));
    EXPECT_FALSE(MaximizeEngine::isUtilityByCategory({"Utility", "TextEditor"}));
}

// Asks the rule function directly, without a desktop or a tick. In the expected value the first
// flag stands for top-centre placement and the second for focus sizing; no value means the window
// is left alone.
TEST_F(TickTest, HandlingChosenPerWindow) {
    using H = Access::WindowHandling;
    struct Case {
        const char* name;
        Access::AppRules rules;
        bool sizeSettable;
        bool cellSnap;
        bool topCenterMode;
        bool focusMode;
        std::optional<H> expected;
    };
    const Access::AppRules plain{};
    const Access::AppRules excluded{.excluded = true};
    const Access::AppRules topCentre{.topCenterApp = true};
    const Access::AppRules listed{.defaultListed = true};
    const Access::AppRules alwaysMax{.maximizeApp = true};
    // The rows show the precedence. Top-centre placement wins over focus sizing, and focus sizing
    // gives way for always-maximize applications and for terminals that snap to cells. A listed
    // utility is centred only while the mode is on and is otherwise treated like a plain
    // application: {true, false} becomes {false, true}.
    const Case cases[] = {
        {"plain, focus on", plain, true, false, true, true, H{false, true}},
        {"plain, focus off", plain, true, false, true, false, H{false, false}},
        {"always-maximize app", alwaysMax, true, false, true, true, H{false, false}},
        {"cell-snap terminal", plain, true, true, true, true, H{false, false}},
        {"top-centre app wins over focus", topCentre, true, false, false, true, H{true, false}},
        {"listed utility, mode on", listed, true, false, true, true, H{true, false}},
        {"listed utility, mode off", listed, true, false, false, true, H{false, true}},
        {"size fixed, mode on", plain, false, false, true, true, H{true, false}},
        {"size fixed, mode off", plain, false, false, false, true, std::nullopt},
        {"excluded", excluded, true, false, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Access::handlingFor(c.rules, c.sizeSettable, c.cellSnap, c.topCenterMode, c.focusMode),
                  c.expected);
    }
}

TEST_F(TickTest, OnlyRegularOtherApplicationsWithAPidAreWalked) {
    auto self = desk.addWindow(addApp(selfID));
    auto accessory = desk.addWindow(addApp("com.example.helper", ActivationPolicy::accessory));
    auto background = desk.addWindow(addApp("com.example.daemon", ActivationPolicy::prohibited));
    auto noPid = desk.addWindow(desk.addApp(SimApp{.bundleID = std::string("com.example.ghost"), .pid = -3}));
    auto noBundle = desk.addWindow(desk.addApp(SimApp{.name = std::string("no id")}));
    tick(true);
    EXPECT_EQ(stateOf(self), nullptr);
    EXPECT_EQ(stateOf(accessory), nullptr);
    EXPECT_EQ(stateOf(background), nullptr);
    EXPECT_EQ(stateOf(noPid), nullptr);
    EXPECT_NE(stateOf(noBundle), nullptr) << "an application without identifier is visited";

    // ... unless the empty identifier stands in a rule set.
    engine().toggleExclusion("");
    // The window already has a record from the tick above, so this also shows that a new exclusion
    // removes an existing record and does not merely prevent new ones.
    tick(true);
    EXPECT_EQ(stateOf(noBundle), nullptr);
}

TEST_F(TickTest, NonCandidateWindowsAreNotEvaluatedAndLoseTheirState) {
    auto pid = addApp("com.example.editor");
    // This window stays unchanged throughout. Its record must survive each row, which shows that
    // the application is still walked and only the changed window is dropped.
    auto normal = desk.addWindow(pid);
    using Change = std::function<void(SimWindowId)>;
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"minimized", [&](SimWindowId w) { desk.setMinimized(w, true); }},
        {"full screen", [&](SimWindowId w) { desk.setFullScreen(w, true); }},
        {"dialog", [&](SimWindowId w) { desk.setSubrole(w, std::string("AXDialog")); }},
        {"floating", [&](SimWindowId w) { desk.setSubrole(w, std::string("AXFloatingWindow")); }},
        {"role unreadable", [&](SimWindowId w) { desk.setRole(w, std::nullopt); }},
        {"subrole unreadable", [&](SimWindowId w) { desk.setSubrole(w, std::nullopt); }},
        {"role of wrong type", [&](SimWindowId w) { desk.storeAttribute(w, "AXRole", std::int64_t{1}); }},
        {"position not settable",
         [&](SimWindowId w) { desk.updateWindow(w, [](SimWindow& s) { s.positionSettable = false; }); }},
        {"closed", [&](SimWindowId w) { desk.closeWindow(w); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = desk.addWindow(pid);
        // The window is first recorded as an ordinary one, so the missing record after the second
        // tick can only come from the change.
        tick(true);
        ASSERT_NE(stateOf(w), nullptr);
        c.change(w);
        tick(true);
        EXPECT_EQ(stateOf(w), nullptr);
        EXPECT_NE(stateOf(normal), nullptr);
        // The last row has already closed its window; the others must be closed here so that they
        // do not stay on the desktop for later rows.
        if (desk.exists(w)) desk.closeWindow(w);
    }
    // A minimized-flag read as a number still counts.
    auto numeric = desk.addWindow(pid);
    desk.storeAttribute(numeric, "AXMinimized", std::int64_t{1});
    EXPECT_FALSE(Access::isCandidateWindow(engine(), desk.element(numeric)));
}

// One application returns a number where its window list is expected, the other refuses access
// altogether. Both are added before the readable one, and the count of 1 shows that neither left a
// record while the walk still reached the third.
TEST_F(TickTest, AnUnreadableApplicationDoesNotStopTheTick) {
    auto broken = addApp("com.example.broken");
    desk.addWindow(broken);
    desk.storeAppAttribute(broken, "AXWindows", std::int64_t{3});
    auto mute = addApp("com.example.mute");
    desk.addWindow(mute);
    desk.setAppAccessible(mute, false);
    auto fine = desk.addWindow(addApp("com.example.fine"));
    tick(true);
    EXPECT_EQ(stateCount(), 1u);
    EXPECT_NE(stateOf(fine), nullptr);
}

TEST_F(TickTest, CandidateWindowsCountOnlyKeptOnes) {
    auto pid = addApp("com.example.editor");
    auto a = desk.addWindow(pid);
    auto b = desk.addWindow(pid);
    auto hidden = desk.addWindow(pid);
    desk.setMinimized(hidden, true);
    auto dialog = desk.addWindow(pid, SimWindow{}.dialog());
    std::vector<Element> kept;
    // The filter keeps the order of this list, so the result can be compared as a whole: the
    // minimized window and the dialog drop out and a, b remain.
    for (SimWindowId w : {a, b, hidden, dialog}) {
        if (Access::isCandidateWindow(engine(), desk.element(w))) kept.push_back(desk.element(w));
    }
    EXPECT_EQ(kept, (std::vector<Element>{desk.element(a), desk.element(b)}));
}

TEST_F(TickTest, WindowCountOfThePlacementKeyCountsOnlyKeptWindows) {
    // With a minimized second window the application has one kept window, so its placement
    // key has no title part; with two kept windows the title is part of the key.
    const RelFrame single{0.1, 0.1, 0.4, 0.4};
    const RelFrame titled{0.5, 0.2, 0.3, 0.3};
    const Rect vf = desk.visibleFrameAX();
    store.put("DISPLAY-A|com.example.one|", PlacementRecord("DISPLAY-A", single, 1));
    // The key holds the title in lower case, while the window below is called "Alpha".
    store.put("DISPLAY-A|com.example.two|alpha", PlacementRecord("DISPLAY-A", titled, 1));

    auto one = addApp("com.example.one");
    auto onlyVisible = desk.addWindow(one, SimWindow{}.titled("Main"));
    // If this minimized window were counted, the application would have two windows, the key for
    // "Main" would include a title, and the record stored without one would not be found.
    desk.setMinimized(desk.addWindow(one, SimWindow{}.titled("Other")), true);
    auto two = addApp("com.example.two");
    auto alpha = desk.addWindow(two, SimWindow{}.titled("Alpha"));
    desk.addWindow(two, SimWindow{}.titled("Beta"));
    desk.addWindow(two, SimWindow{}.titled("Gamma").dialog());

    tick(true);
    EXPECT_EQ(desk.frameOf(onlyVisible), PlacementStore::absolute(single, vf));
    EXPECT_EQ(desk.frameOf(alpha), PlacementStore::absolute(titled, vf));
}

TEST_F(TickTest, OnlyTheFirstTickCountsAsFirstEvenWhenItWasPaused) {
    // With this preference off, windows met by the first tick are left where they are. It has to
    // be set before loadPrefs, which reads it into the engine.
    defaults.set("maximizeExistingOnStartup", false);
    engine().loadPrefs();
    auto pid = addApp("com.example.editor");
    const Rect existingFrame(100, 100, 800, 600);
    auto existing = desk.addWindow(pid, SimWindow{}.at(existingFrame));
    engine().start();
    engineQueue.advance(0.3);  // first tick: the window existed before the engine and stays
    EXPECT_EQ(desk.frameOf(existing), existingFrame);
    // The unchanged frame alone would not rule out a write of the same values, so the writes are
    // counted as well.
    EXPECT_EQ(desk.writeCount(existing), 0u);

    auto later = desk.addWindow(pid, SimWindow{}.at(existingFrame));
    engineQueue.advance(0.75);
    EXPECT_EQ(desk.frameOf(later), desk.visibleFrameAX()) << "a later tick maximizes new windows";

    // A first tick skipped while paused is consumed all the same.
    destroyEngine();
    // The new engine has not read the preference yet. Without this call the last check could pass
    // simply because startup maximizing was on.
    engine().loadPrefs();
    // Paused before the start, so the tick at 0.3 s is the one skipped. Were the first-tick flag
    // still set at the next tick, the third window would count as existing and stay at its 800 by
    // 600 frame.
    engine().setPaused(true);
    auto third = desk.addWindow(pid, SimWindow{}.at(existingFrame));
    engine().start();
    engineQueue.advance(0.3);
    engine().setPaused(false);
    engineQueue.advance(0.75);
    EXPECT_EQ(desk.frameOf(third), desk.visibleFrameAX());
}

TEST_F(TickTest, ReconfigurationWindowKeepsStatesThenReadoptsSurvivors) {
    const auto [pid, stays, goes] = twoSeenWindows();
    ASSERT_EQ(stateCount(), 2u);

    displaysChange();
    EXPECT_TRUE(log.contains("display reconfigure — observe-only for 1.2s"));
    desk.closeWindow(goes);
    // Moved while the displays settle, and still there at the next tick: only observed.
    desk.setFrame(stays, Rect(50, 60, 900, 700));
    // Taken after the move made by the test, so any later increase would be a write by the engine.
    const auto writes = desk.writeCount(stays);
    clock.advance(0.6);
    tick(false);
    EXPECT_EQ(stateCount(), 2u) << "a window gone while displays settle keeps its state";
    // The first change at 0 s would end the window at 1.2 s; this one, at 0.6 s, moves the end to
    // 1.8 s. The tick at 1.6 s is therefore still inside, and the one at 1.8 s is the first
    // outside.
    displaysChange();  // a second change moves the end of the window
    clock.advance(1.0);
    tick(false);
    EXPECT_EQ(stateCount(), 2u);
    EXPECT_FALSE(log.contains("config settled"));
    EXPECT_FALSE(stateOf(stays)->needsStoreReadopt);
    EXPECT_EQ(desk.writeCount(stays), writes);

    clock.advance(0.2);  // exactly 1.2 s after the second change: the window is closed
    tick(false);
    EXPECT_EQ(stateCount(), 1u);
    ASSERT_NE(stateOf(stays), nullptr);
    EXPECT_TRUE(stateOf(stays)->needsStoreReadopt);
    // Only the surviving window is counted, so pruning has to come before the re-adoption message:
    // the other order would report 2.
    EXPECT_EQ(log.count("config settled — re-adopting 1 windows"), 1u);

    tick(false);
    EXPECT_EQ(log.count("config settled"), 1u) << "logged once, by the first tick after the window";
}

TEST_F(TickTest, ReconfigurationSpentWhilePausedLeadsToNoReadoption) {
    auto w = desk.addWindow(addApp("com.example.editor"));
    tick(true);
    displaysChange();
    engine().setPaused(true);
    clock.advance(0.5);
    // This is the only tick inside the window, and being paused it does not note that a
    // reconfiguration is under way. By the next tick, at 2.5 s, the window is over and nothing
    // marks it as needing to be settled.
    tick(false);
    clock.advance(2);
    engine().setPaused(false);
    tick(false);
    EXPECT_FALSE(stateOf(w)->needsStoreReadopt);
    EXPECT_FALSE(log.contains("config settled"));
}

TEST_F(TickTest, CannotFillCountIsRewrittenByEveryCompletedTick) {
    auto pid = addApp("com.example.editor");
    auto a = desk.addWindow(pid);
    auto b = desk.addWindow(pid);
    tick(true);
    // Ordinary ticks keep a disposition set this way, so the count follows the records: 2 with
    // both windows, 1 once b is closed and pruned, and 0 after re-evaluation has replaced the
    // remaining record.
    stateOf(a)->disposition = Disposition::cannotFill;
    stateOf(b)->disposition = Disposition::cannotFill;
    tick(false);
    EXPECT_EQ(engine().cannotFillCount(), 2);
    desk.closeWindow(b);
    tick(false);
    EXPECT_EQ(engine().cannotFillCount(), 1);
    engine().reevaluateAll();
    engineQueue.runPending();
    EXPECT_EQ(engine().cannotFillCount(), 0) << "every window is met as new";
}

TEST_F(TickTest, MaximizeAllNowForgetsOnlyTheCurrentConfiguration) {
    auto w = desk.addWindow(addApp("com.example.editor"));
    tick(true);
    stateOf(w)->disposition = Disposition::userArranged;
    const PlacementRecord record("DISPLAY-A", RelFrame{0.1, 0.1, 0.5, 0.5}, 1);
    store.put("DISPLAY-A|com.example.editor|", record);
    store.put("DISPLAY-A+DISPLAY-B|com.example.editor|", record);
    // Both this key and the one above begin with the text of the current configuration, DISPLAY-A.
    // They survive only if the whole part before the first bar is compared, not just a prefix.
    store.put("DISPLAY-AB|com.example.editor|", record);

    engine().reevaluateAll();
    engineQueue.runPending();
    EXPECT_EQ(store.count(), 3u) << "re-evaluating keeps remembered placements";
    EXPECT_EQ(stateOf(w)->disposition, Disposition::managed) << "every window is met as new";

    // The re-evaluation above has put the window back to managed, so it is marked again; otherwise
    // the final check would hold without maximizeAllNow doing anything.
    stateOf(w)->disposition = Disposition::userArranged;
    engine().maximizeAllNow();
    EXPECT_EQ(store.count(), 3u) << "the work is queued, not done at once";
    engineQueue.runPending();
    EXPECT_FALSE(store.get("DISPLAY-A|com.example.editor|"));
    EXPECT_TRUE(store.get("DISPLAY-A+DISPLAY-B|com.example.editor|"));
    EXPECT_TRUE(store.get("DISPLAY-AB|com.example.editor|"));
    EXPECT_EQ(stateOf(w)->disposition, Disposition::managed);
}

TEST_F(TickTest, QueuedWorkOfADestroyedEngineDoesNothing) {
    desk.addWindow(addApp("com.example.editor"));
    engine().start();
    engine().maximizeAllNow();
    engine().noteDisplayConfigChange();
    destroyEngine();
    // Destroying the engine also ends its timer. The closures already queued cannot be taken back
    // that way, so they are run below to show that they do nothing.
    EXPECT_EQ(engineQueue.activeTimerCount(), 0u);
    engineQueue.advance(2);  // runs the queued closures; they find the engine gone
    EXPECT_FALSE(log.contains("display reconfigure"));
}

TEST_F(TickTest, StartTwiceKeepsOneTimer) {
    engine().start();
    engine().start();
    EXPECT_EQ(engineQueue.activeTimerCount(), 1u);
}

TEST_F(TickTest, UntrustedOrStandingAsideNothingIsWrittenCountedOrLearned) {
    struct Case {
        const char* name;
        bool trusted;
        std::optional<std::string> tiler;
        std::size_t asideLines;  // "standing aside" lines after several ticks
    };
    const Case cases[] = {
        {"untrusted", false, std::nullopt, 0},
        {"a tiling manager", true, "i3", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a world of its own instead of the fixture's, so the log, the write total
        // and the defaults carry nothing over from the row before.
        EngineWorld world;
        world.desk.addDisplay(SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25));
        world.screens.refresh();
        // A terminal that sizes in cells: one write would teach the engine that it does.
        const auto pid = world.desk.addApp(SimApp{.bundleID = "com.example.terminal", .name = "Terminal"});
        // The starting size already lies on the cell grid: 4 + 80 × 6 = 484 wide and 4 + 24 × 13 =
        // 316 high.
        const auto w = world.desk.addWindow(
            pid, SimWindow{.frame = Rect(100, 100, 484, 316)}.cellSized(Size{4, 4}, Size{6, 13}));
        world.desk.setTrusted(c.trusted);
        world.desk.setTilingManager(c.tiler);
        // Declared after the world, so it is destroyed first, while the collaborators it was built
        // from still exist.
        MaximizeEngine engine(world.collaborators(selfID));
        engine.loadPrefs();
        // Read after loadPrefs, so that anything stored while loading is not mistaken for
        // something the ticks learned.
        const auto setsBefore = world.defaults.setCount();

        // Covers a plain tick, a forced one and the queued operation, because forcing overrides a
        // pause but must not override missing trust or a tiling manager. The message is still
        // expected only once over all of them.
        engine.tickNow(false);
        engine.tickNow(true);
        engine.maximizeAllNow();
        world.engineQueue.runPending();
        engine.tickNow(false);

        EXPECT_EQ(world.desk.totalWrites(), 0u);
        EXPECT_EQ(engine.windowsMaximizedCount(), 0);
        EXPECT_EQ(engine.cannotFillCount(), 0);
        EXPECT_TRUE(Access::states(engine).empty());
        EXPECT_EQ(world.defaults.setCount(), setsBefore) << "nothing learned or stored";
        EXPECT_FALSE(world.log.contains("apply"));
        EXPECT_EQ(world.log.count("standing aside \u2014 i3 arranges windows itself"), c.asideLines);

        // Trust comes: the window is met anew and maximized.
        world.desk.setTrusted(true);
        // Both obstacles are removed whatever the row, so the same checks serve the untrusted case
        // and the tiling manager.
        world.desk.setTilingManager(std::nullopt);
        engine.tickNow(false);
        EXPECT_GT(world.desk.totalWrites(), 0u);
        EXPECT_GE(engine.windowsMaximizedCount(), 1);
        EXPECT_NE(Access::state(engine, world.desk.element(w)), nullptr);

        // Standing aside again is said again, once.
        world.desk.setTilingManager(c.tiler);
        // The working tick above ended the first spell of standing aside, so the first of these
        // ticks logs the message again and the second stays silent: 1 + 1 = 2 lines for i3. In the
        // untrusted row no manager is set and the total stays 0.
        engine.tickNow(false);
        engine.tickNow(false);
        EXPECT_EQ(world.log.count("standing aside \u2014 i3 arranges windows itself"), 2 * c.asideLines);
    }
}

}  // namespace
}  // namespace ostrel
