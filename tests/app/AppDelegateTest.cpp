// The launch sequence in its order, the display-change observer, and the quit sequence.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/AppDelegate.h"
#include "app/DelegateFakes.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Base classes are constructed before members, so the members below can take references to the
// clock and journal that DelegateFakes supplies.
struct AppDelegateTest : ::testing::Test, DelegateFakes<ManualClock> {
    ManualQueue manualMain{clock};
    // Wraps manualMain so that each timer request reaches the journal. The delegate gets this
    // wrapper, while tests advance the inner queue.
    JournalQueue mainQueue{manualMain, journal};
    FakePlacements placements{journal};
    Analytics analytics{{"A-US-0123456789", "https://us.test", "https://eu.test", "t@0.3.11"},
                        http,
                        system,
                        clock,
                        mainQueue};
    FakeApplication application{journal};
    int statusControllersBuilt = 0;

    // A pointer, so that tests can destroy the delegate early while its collaborators live on. As
    // the last member it also goes first at teardown.
    std::unique_ptr<AppDelegate> delegate;

    AppDelegateTest() {
        ScreenInfo builtIn;
        builtIn.frame = Rect(0, 0, 1440, 900);
        builtIn.visibleFrame = Rect(0, 0, 1440, 875);
        builtIn.backingScaleFactor = 2.0;
        builtIn.displayNumber = 0;
        ScreenInfo external;
        // Sits directly right of the built-in display, whose width is 1440. The negative origin
        // and the half point in the visible height make the diagnostic lines show more than whole
        // positive numbers.
        external.frame = Rect(1440, -180, 2560, 1440);
        external.visibleFrame = Rect(1440, -180, 2560, 1415.5);
        external.backingScaleFactor = 1.0;
        external.displayNumber = 1;
        displays.list = {builtIn, external};
        // FakeDisplays uses the display number as an index here, so the order must follow the
        // numbers 0 and 1 set above.
        displays.uuids = {"AAAAAAAA-0000-0000-0000-000000000001", "BBBBBBBB-0000-0000-0000-000000000002"};
        // The collaborators are given by position, so their order must match the struct. The
        // status controller comes as a factory because it is to be built during launch; the
        // counter and journal entry show when and how often that happens.
        delegate = std::make_unique<AppDelegate>(AppDelegateCollaborators{
            application, windowAccess, diag, screens, displays, dragMonitor, loginItem, engine, placements,
            analytics, permissions, updates, mainQueue, [this]() -> std::unique_ptr<StatusController> {
                ++statusControllersBuilt;
                journal.add("status item");
                return std::make_unique<StatusController>();
            }});
    }
};

TEST_F(AppDelegateTest, launchWiresEverythingInItsOrder) {
    std::string cacheAtFirstScreenLine;
    // JournalLog calls this before it journals a line, so it sees the screen cache as it was at
    // the moment of logging.
    diag.onLog = [&](const std::string&) {
        if (cacheAtFirstScreenLine.empty()) cacheAtFirstScreenLine = screens.configSignature();
    };
    delegate->applicationDidFinishLaunching();

    // Folding turns the six monitor installations into one entry; their number is checked further
    // down. The two termination observers stay separate because other entries lie between them.
    EXPECT_EQ(journal.folded(),
              (std::vector<std::string>{
                  "ax timeout 0.25",
                  "diag reset",
                  // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, split
                  "diag screen[0] frame=(0.0, 0.0, 1440.0, 900.0) visible=(0.0, 0.0, 1440.0, "
                  "875.0) scale=2.0",
                  "diag screen[1] frame=(1440.0, -180.0, 2560.0, 1440.0) visible=(1440.0, "
                  "-180.0, 2560.0, 1415.5) scale=1.0",
                  "displays change handler",
                  "input monitor",
                  "login register",
                  "engine loadPrefs",
                  "timer repeating 60/60",
                  "app will-terminate observer",
                  "status item",
                  "trust check",
                  "trust prompt",
                  "engine start",
                  "app will-terminate observer",
                  "updater started",
                  "timer repeating 120/120",
              }));
    EXPECT_EQ(cacheAtFirstScreenLine,
              "AAAAAAAA-0000-0000-0000-000000000001+BBBBBBBB-0000-0000-0000-000000000002")
        << "the screen cache is refreshed before the lines";
    EXPECT_EQ(statusControllersBuilt, 1);
    EXPECT_TRUE(delegate->hasStatusController());
    EXPECT_TRUE(delegate->hasUpdater());
    EXPECT_EQ(analytics.queuedCount(), 1u) << "app_started";
    // The fake hands out tokens counting up from 1, so the last token equals the number of
    // monitors installed.
    EXPECT_EQ(input.next, 6u) << "three global and three local monitors";
}

TEST_F(AppDelegateTest, trustedLaunchShowsNoPrompt) {
    // Must be set before launch, since the trust check is part of it. The fake is untrusted by
    // default, which is why the full sequence above includes a prompt.
    trust.trusted = true;
    delegate->applicationDidFinishLaunching();
    const auto j = journal.folded();
    EXPECT_EQ(std::count(j.begin(), j.end(), "trust prompt"), 0);
    const auto check = std::find(j.begin(), j.end(), "trust check");
    ASSERT_NE(check, j.end());
    // With trust given, nothing may come between the check and the engine start.
    EXPECT_EQ(*std::next(check), "engine start");
}

TEST_F(AppDelegateTest, noScreensMeansNoScreenLines) {
    // The UUIDs stay in place; screen lines depend on the list of screens.
    displays.list.clear();
    delegate->applicationDidFinishLaunching();
    for (const auto& e : journal.all()) EXPECT_EQ(e.find("diag screen["), std::string::npos) << e;
    EXPECT_TRUE(delegate->hasUpdater()) << "launch goes on";
}

TEST_F(AppDelegateTest, quitPostsTotalsThenFlushesPlacementsThenSendsEvents) {
    delegate->applicationDidFinishLaunching();
    // Set after launch on purpose: the totals have to be read at quit, not captured earlier.
    engine.maximized = 12;
    engine.cannotFill = 2;
    // Drops the launch entries so that the exact comparison below covers the quit sequence alone.
    journal.clear();
    application.fireWillTerminate();
    // Analytics' own termination handler, registered first, sends what was queued until then;
    // the delegate's then posts the totals, writes placements and sends again.
    EXPECT_EQ(journal.all(),
              (std::vector<std::string>{"http app_started", "placements flush", "http session_ended"}));
    ASSERT_EQ(http.bodies.size(), 2u);
    // The first event of the second batch; the journal has already shown that session_ended is its
    // one event.
    const auto& ended = http.bodies[1][0];
    EXPECT_EQ(ended["props"], (nlohmann::json{{"windows_maximized", 12}, {"cannot_fill", 2}}));
    // nlohmann::json treats 12 and 12.0 as equal, so the comparison above would not notice a
    // floating-point total.
    EXPECT_TRUE(ended["props"]["windows_maximized"].is_number_integer());
}

TEST_F(AppDelegateTest, observersDoNothingOnceTheDelegateIsGone) {
    delegate->applicationDidFinishLaunching();
    delegate.reset();
    journal.clear();
    // The fake application has no way to remove an observer, so the functions still run here. They
    // must notice that the delegate is gone rather than use it.
    application.fireWillTerminate();
    EXPECT_TRUE(journal.all().empty());

    displays.uuids = {"CCCCCCCC-0000-0000-0000-000000000003"};
    // Shortened along with the UUIDs; the remaining screen has number 0 and so picks up the new
    // one.
    displays.list.resize(1);
    displays.fireChange();
    EXPECT_EQ(screens.configSignature(), "CCCCCCCC-0000-0000-0000-000000000003") << "the cache still follows";
    EXPECT_TRUE(journal.all().empty()) << "but the engine is not told";
}

TEST_F(AppDelegateTest, displayChangeRefreshesTheCacheBeforeTellingTheEngine) {
    delegate->applicationDidFinishLaunching();
    journal.clear();
    displays.uuids = {"CCCCCCCC-0000-0000-0000-000000000003"};
    displays.list.resize(1);
    std::string signatureWhenTold;
    // Runs inside the engine's notification, so it records what the engine itself would read from
    // the cache at that point.
    engine.onDisplayChange = [&] { signatureWhenTold = screens.configSignature(); };
    displays.fireChange();
    EXPECT_EQ(journal.all(), std::vector<std::string>{"engine display change"});
    EXPECT_EQ(signatureWhenTold, "CCCCCCCC-0000-0000-0000-000000000003");
}

TEST_F(AppDelegateTest, updateChecksEveryTwoMinutesAndInstallsAtOnce) {
    delegate->applicationDidFinishLaunching();
    journal.clear();
    auto checks = [&] {
        const auto j = journal.all();
        return std::count(j.begin(), j.end(), "update check");
    };
    manualMain.advance(119);
    EXPECT_EQ(checks(), 0);
    manualMain.advance(1);
    EXPECT_EQ(checks(), 1);
    // 120 s have passed before this step and 360 s after it, so checks fall at 240 and 360 and the
    // total becomes 3.
    manualMain.advance(240);
    EXPECT_EQ(checks(), 3);
    delegate.reset();
    // A timer still alive would add five checks in this span.
    manualMain.advance(600);
    EXPECT_EQ(checks(), 3) << "the timer ends with the controller";
    bool installed = false;
    UpdaterController controller(updates, mainQueue);
    // Constructing the controller is enough to start the updater with itself as the delegate.
    EXPECT_EQ(updates.delegate, &controller);
    EXPECT_TRUE(controller.willInstallUpdateOnQuit([&] { installed = true; }));
    // The install function has already run when the call returns; it is not kept for the real
    // quit.
    EXPECT_TRUE(installed);
}

TEST(AppDelegateText, rectanglesAndNumbersInThePlatformsForm) {
    EXPECT_EQ(AppDelegate::rectText(Rect(0, 25, 1440, 875)), "(0.0, 25.0, 1440.0, 875.0)");
    // Small values are written out, 0.001 instead of an exponent, and whole numbers keep one
    // decimal, as 3.0 does.
    EXPECT_EQ(AppDelegate::rectText(Rect(-1920.5, 0.25, 1e-3, 3)), "(-1920.5, 0.25, 0.001, 3.0)");
    EXPECT_EQ(AppDelegate::decimal(2), "2.0");
    EXPECT_EQ(AppDelegate::decimal(1.5), "1.5");
    EXPECT_EQ(AppDelegate::decimal(0.1), "0.1");
    // The sign of negative zero is kept.
    EXPECT_EQ(AppDelegate::decimal(-0.0), "-0.0");
    ScreenInfo s;
    s.frame = Rect(0, 0, 800, 600);
    s.visibleFrame = Rect(0, 0, 800, 570);
    s.backingScaleFactor = 1.25;
    // The number in brackets is the index passed in, not the screen's display number, which is not
    // set here.
    EXPECT_EQ(AppDelegate::screenLine(3, s),
              "screen[3] frame=(0.0, 0.0, 800.0, 600.0) visible=(0.0, 0.0, 800.0, 570.0) scale=1.25");
}

}  // namespace
