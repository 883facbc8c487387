// The menu's commands: what each one calls, in order, and which usage event it posts.
#include <gtest/gtest.h>

#include "menubar/MenubarFixture.h"

namespace ostrel::test {
namespace {

using Strings = std::vector<std::string>;

// Builds the menu and chooses the item with this title, as the realisation would.
void choose(MenubarFixture& f, const std::string& title) {
    // The menu is kept in a local because `item` points into it. Building it anew for each choice
    // makes titles and check marks follow the current state.
    const auto menu = f.controller->menuNeedsUpdate();
    const MenuItem* item = findItem(menu, title);
    // A failed ASSERT leaves just this helper; the calling test goes on to its own checks.
    ASSERT_NE(item, nullptr) << title;
    ASSERT_TRUE(item->enabled) << title;
    // The action receives the object stored in the item when the menu was built, not one looked up
    // at the time of the click.
    item->action(item->representedObject);
}

// One row of the command table: the state to prepare, the title to choose, and the exact engine
// calls and events expected. An empty setup means the fixture's defaults.
struct ActionCase {
    const char* title;
    std::function<void(MenubarFixture&)> setup;
    Strings engineCalls;
    Strings events;
};

// Commands with two states appear once per direction, because the title, the recorded value or the
// event depends on the state beforehand.
TEST(StatusItemActions, EachCommandCallsTheEngineAndPostsItsEvent) {
    const std::string editor = "org.example.Editor";
    // Puts the editor in front, which the per-application rows need for their titles.
    const auto inFront = [](MenubarFixture& f) { f.setFrontmost("org.example.Editor", "Editor"); };
    const std::vector<ActionCase> cases = {
        {"Pause", {}, {"setPaused:1", "persistPaused"}, {"app_paused"}},
        {"Resume",
         [](MenubarFixture& f) { f.engine._paused = true; },
         {"setPaused:0", "persistPaused"},
         {"app_resumed"}},
        {"Maximize All Windows Now", {}, {"maximizeAllNow"}, {"maximize_all_now"}},
        {"Don\u2019t Manage \u201CEditor\u201D", inFront, {"toggleExclusion:" + editor}, {"app_excluded"}},
        {"Manage \u201CEditor\u201D",
         [&](MenubarFixture& f) {
             inFront(f);
             f.engine.excluded = {editor};
         },
         {"toggleExclusion:" + editor},
         {"app_included"}},
        {"Top-Center \u201CEditor\u201D",
         inFront,
         {"toggleTopCenter:" + editor, "reevaluateAll"},
         {"topcenter_app_on"}},
        {"Top-Center \u201CEditor\u201D",
         [&](MenubarFixture& f) {
             // The title and the engine calls are the same as in the row before; just the event
             // shows that the rule is being switched off.
             inFront(f);
             f.engine.topCenter = {editor};
         },
         {"toggleTopCenter:" + editor, "reevaluateAll"},
         {"topcenter_app_off"}},
        {"Always Maximize \u201CEditor\u201D",
         inFront,
         {"toggleMaximizeApp:" + editor, "reevaluateAll"},
         {"app_always_maximize"}},
        {"Always Maximize \u201CEditor\u201D",
         [&](MenubarFixture& f) {
             // As with top-centering, the existing rule turns the same command into its opposite,
             // and the event changes from app_always_maximize to app_focus_allowed.
             inFront(f);
             f.engine.maximize = {editor};
         },
         {"toggleMaximizeApp:" + editor, "reevaluateAll"},
         {"app_focus_allowed"}},
        {"Smaller Windows Top Centered",
         {},
         {"setTopCenterMode:0", "persistTopCenterMode", "reevaluateAll"},
         {"topcenter_off"}},
        {"Smaller Windows Top Centered",
         [](MenubarFixture& f) { f.engine._topCenterMode = false; },
         {"setTopCenterMode:1", "persistTopCenterMode", "reevaluateAll"},
         {"topcenter_on"}},
        {"Focus-Size on Large Displays",
         {},
         {"setFocusSizeBigDisplays:0", "persistFocusSizeBigDisplays", "reevaluateAll"},
         {"focus_mode_off"}},
        {"Focus-Size on Large Displays",
         [](MenubarFixture& f) { f.engine._focusSize = false; },
         {"setFocusSizeBigDisplays:1", "persistFocusSizeBigDisplays", "reevaluateAll"},
         {"focus_mode_on"}},
        // Commands without an engine call or an event.
        {"Launch at Login", {}, {}, {}},
        {"Hide Icon Until Hover", {}, {}, {}},
        {"Quit Ostrel", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new fixture per row keeps the calls and events of one command out of the next
        // comparison.
        MenubarFixture f;
        // An empty std::function tests false, so rows with {} skip this. It runs before start so
        // that the controller is built over the prepared state.
        if (c.setup) c.setup(f);
        f.start();
        choose(f, c.title);
        // Whole lists are compared, so an extra, missing or reordered call fails. Persisting
        // before setting, for example, would be caught.
        EXPECT_EQ(f.engine.calls, c.engineCalls);
        EXPECT_EQ(f.tracker.names(), c.events);
        // Usage events carry no properties, so the identifier of the chosen application must not
        // appear in them.
        for (const auto& e : f.tracker.events()) EXPECT_TRUE(e.props.empty()) << e.name;
    }
}

TEST(StatusItemActions, GrantLoginAutoHideAndQuitReachTheirServices) {
    MenubarFixture f;
    // The menu row chosen next is about missing trust, so trust is withdrawn before the controller
    // starts. It stays withdrawn for the rest of the test, and the other commands must still work.
    f.trust.trusted = false;
    f.start();
    choose(f, "Check Window Manager\u2026");
    // The prompt has to come before the settings page. The parentheses keep the commas of the
    // braced list from splitting the macro's arguments.
    EXPECT_EQ(f.journal, (Strings{"prompt", "open:" + f.trust.settingsLocation()}));

    choose(f, "Launch at Login");
    EXPECT_EQ(f.loginService.calls, (Strings{"register"}));
    // The check mark is read from a newly built menu, which must reflect the status the service
    // now reports. The temporary menu lives until the end of this statement, long enough for the
    // pointer into it.
    EXPECT_TRUE(findItem(f.controller->menuNeedsUpdate(), "Launch at Login")->checked);
    choose(f, "Launch at Login");
    // The fake's list accumulates, so the earlier "register" is still in front.
    EXPECT_EQ(f.loginService.calls, (Strings{"register", "unregister"}));

    choose(f, "Hide Icon Until Hover");
    EXPECT_TRUE(f.defaults.boolForKey("autoHideIcon"));
    // Switching the option on registers two input monitors; switching it off must release both,
    // not just clear the stored setting.
    EXPECT_EQ(f.input.monitors.size(), 2u);
    choose(f, "Hide Icon Until Hover");
    EXPECT_FALSE(f.defaults.boolForKey("autoHideIcon"));
    EXPECT_TRUE(f.input.monitors.empty());

    choose(f, "Quit Ostrel");
    EXPECT_EQ(f.application.terminations, 1);
    // Covers the whole sequence: none of the commands chosen above posts a usage event.
    EXPECT_TRUE(f.tracker.names().empty());
}

// Each choice rebuilds the menu, so the second command can be found just if the first one really
// changed the engine's state.
TEST(StatusItemActions, ExcludeThenManageRoundTripsThroughTheRebuiltMenu) {
    MenubarFixture f;
    f.setFrontmost("org.example.Editor", "Editor");
    f.start();
    choose(f, "Don\u2019t Manage \u201CEditor\u201D");
    // Kept in a variable because both lookups below return pointers into it.
    const auto menu = f.controller->menuNeedsUpdate();
    EXPECT_EQ(findItem(menu, "Don\u2019t Manage \u201CEditor\u201D"), nullptr);
    ASSERT_NE(findItem(menu, "Excluded Apps"), nullptr);
    choose(f, "Manage \u201CEditor\u201D");
    // The two events in this order show that each direction reported itself, while the empty set
    // below shows that the exclusion is gone.
    EXPECT_EQ(f.tracker.names(), (Strings{"app_excluded", "app_included"}));
    EXPECT_TRUE(f.engine.excluded.empty());
}

// The front application may change while a menu is open, yet a command must act on the one its
// title names.
TEST(StatusItemActions, AppCommandsActOnTheApplicationCapturedWhenTheMenuWasBuilt) {
    MenubarFixture f;
    f.setFrontmost("org.example.Editor", "Editor");
    auto& controller = f.start();
    const auto menu = controller.menuNeedsUpdate();
    // The switch comes after the menu was built. The helper `choose` would not do here: it would
    // rebuild the menu for the new application and not find the old titles.
    f.setFrontmost("org.example.Other", "Other");
    for (const char* title : {"Don\u2019t Manage \u201CEditor\u201D", "Top-Center \u201CEditor\u201D",
                              "Always Maximize \u201CEditor\u201D"}) {
        const MenuItem* item = findItem(menu, title);
        item->action(item->representedObject);
    }
    // Each identifier is still the editor's. Excluding it triggers no re-evaluation from the menu,
    // while the other two commands trigger one each.
    EXPECT_EQ(f.engine.calls,
              (Strings{"toggleExclusion:org.example.Editor", "toggleTopCenter:org.example.Editor",
                       "reevaluateAll", "toggleMaximizeApp:org.example.Editor", "reevaluateAll"}));

    // Without a represented object the app commands do nothing at all.
    f.engine.calls.clear();
    // Both recorders are emptied so that the checks below see just the four direct calls.
    f.tracker.clear();
    controller.toggleExcludeFrontmost(std::nullopt);
    controller.removeExclusion(std::nullopt);
    controller.toggleTopCenterFrontmost(std::nullopt);
    controller.toggleMaximizeFrontmost(std::nullopt);
    EXPECT_TRUE(f.engine.calls.empty());
    EXPECT_TRUE(f.tracker.names().empty());
}

// An application an earlier release knew by another identifier (its window class) has one
// identifier in the menu: a rule stored under the former one shows as the application's,
// turning it off removes it under both, turning it on stores it under the new one alone.
TEST(StatusItemActions, RulesStoredUnderAnEarlierIdentifierShowAndGoWithTheApplication) {
    MenubarFixture f;
    RunningApplication calculator;
    calculator.pid = 42;
    // The current and the earlier identifier differ in case alone, which is enough to make them
    // separate entries in the engine's sets.
    calculator.bundleIdentifier = "galculator";
    calculator.localizedName = "Galculator";
    calculator.legacyIdentifier = "Galculator";
    f.workspace.frontmost = calculator;
    f.workspace.running = {calculator};
    // Two situations are set up: an exclusion stored under the earlier identifier alone, and a
    // top-center rule stored under both.
    f.engine.excluded = {"Galculator"};
    f.engine.topCenter = {"Galculator", "galculator"};
    auto& controller = f.start();

    auto menu = controller.menuNeedsUpdate();
    ASSERT_TRUE(findItem(menu, "Manage \u201CGalculator\u201D")) << "excluded under its earlier id";
    EXPECT_TRUE(findItem(menu, "Top-Center \u201CGalculator\u201D")->checked);
    // No maximize rule exists under either identifier, so this row must stay unchecked.
    EXPECT_FALSE(findItem(menu, "Always Maximize \u201CGalculator\u201D")->checked);
    const MenuItem* excludedApps = findItem(menu, "Excluded Apps");
    ASSERT_TRUE(excludedApps);
    // The stored exclusion must give a single row.
    ASSERT_EQ(excludedApps->submenu.size(), 1u);
    EXPECT_EQ(excludedApps->submenu[0].title, "Galculator") << "named after the running application";

    // Both rows come from the same menu, which is not rebuilt in between, so the pointers into it
    // stay valid.
    for (const char* title : {"Manage \u201CGalculator\u201D", "Top-Center \u201CGalculator\u201D"}) {
        const MenuItem* item = findItem(menu, title);
        ASSERT_TRUE(item) << title;
        item->action(item->representedObject);
    }
    EXPECT_TRUE(f.engine.excluded.empty());
    // The rule was stored twice, so one click has to remove two entries; flipping just the current
    // identifier would leave "Galculator" behind.
    EXPECT_TRUE(f.engine.topCenter.empty());

    menu = controller.menuNeedsUpdate();
    for (const char* title : {"Don\u2019t Manage \u201CGalculator\u201D", "Top-Center \u201CGalculator\u201D",
                              "Always Maximize \u201CGalculator\u201D"}) {
        const MenuItem* item = findItem(menu, title);
        ASSERT_TRUE(item) << title;
        item->action(item->representedObject);
    }
    // Comparing the whole set also proves that nothing was written under the earlier identifier.
    EXPECT_EQ(f.engine.excluded, std::set<std::string>{"galculator"});
    EXPECT_EQ(f.engine.topCenter, std::set<std::string>{"galculator"});
    EXPECT_EQ(f.engine.maximize, std::set<std::string>{"galculator"});
}

}  // namespace
}  // namespace ostrel::test
