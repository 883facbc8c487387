// Mouse and key activity over recorded monitors and a hand-moved clock.
#include <gtest/gtest.h>

#include <map>

#include "access/DragMonitor.h"
#include "support/RecordingInput.h"

namespace ostrel {
namespace {

// Time moves when a test changes `now`, so no test waits or depends on the speed of the machine.
class FakeClock : public Clock {
public:
    double now = 1000;
    double uptime() override { return now; }
    // Constant, so a recency check based on wall time would see no time pass and fail the tests
    // below.
    double wallClock() override { return 0; }
};

class DragMonitorTest : public ::testing::Test {
protected:
    FakeClock clock;
    RecordingInput input;
    // Declared after input and clock because it keeps working with both: it is built last and
    // destroyed first, while they still exist.
    DragMonitor monitor{input, clock};
};

TEST_F(DragMonitorTest, InstallsThreeGlobalThenThreeLocalLeftButtonMonitors) {
    monitor.start();
    using T = InputEventType;
    // The flag is true for a global monitor and false for a local one. The vector comparison
    // checks the order as well as the set.
    const std::vector<std::pair<bool, T>> expected = {
        {true, T::leftMouseDown},  {true, T::leftMouseUp},  {true, T::leftMouseDragged},
        {false, T::leftMouseDown}, {false, T::leftMouseUp}, {false, T::leftMouseDragged},
    };
    EXPECT_EQ(input.installOrder, expected);
}

TEST_F(DragMonitorTest, NothingSeenBeforeAnyEvent) {
    monitor.start();
    EXPECT_FALSE(monitor.isMouseDown());
    EXPECT_FALSE(monitor.recentlyDragged());
}

TEST_F(DragMonitorTest, PressReleaseTiming) {
    monitor.start();
    input.fire(InputEventType::leftMouseDown);
    EXPECT_TRUE(monitor.isMouseDown());
    // Time alone does not release the button; the state changes with events.
    clock.now += 0.5;
    EXPECT_TRUE(monitor.isMouseDown());
    // The release comes at 1000.5. Had it renewed the time, 1001.3 would be 0.8 s later and still
    // count as recent.
    input.fire(InputEventType::leftMouseUp);
    EXPECT_FALSE(monitor.isMouseDown());
    // The release does not renew the time: still recent 1.1 s after the press, not at 1.3 s.
    clock.now = 1001.1;
    EXPECT_TRUE(monitor.recentlyDragged(1.2));
    clock.now = 1001.3;
    EXPECT_FALSE(monitor.recentlyDragged(1.2));
    // Exactly `within` after the press counts as recent (binary-exact values).
    clock.now = 1001.25;
    EXPECT_TRUE(monitor.recentlyDragged(1.25));
    EXPECT_FALSE(monitor.recentlyDragged(1.125));
}

TEST_F(DragMonitorTest, LongDragStaysRecentAndLocalEventsCountToo) {
    monitor.start();
    // The second argument false sends the event to the local monitors.
    input.fire(InputEventType::leftMouseDown, false);
    // Fifty steps of 0.1 s put the last drag about 5 s after the press, so the checks hold because
    // each drag event renews the time.
    for (int i = 0; i < 50; ++i) {
        clock.now += 0.1;
        input.fire(InputEventType::leftMouseDragged, false);
        EXPECT_TRUE(monitor.recentlyDragged());
    }
    clock.now += 1.0;
    EXPECT_TRUE(monitor.recentlyDragged());
    EXPECT_TRUE(monitor.isMouseDown());
    input.fire(InputEventType::leftMouseUp, false);
    EXPECT_FALSE(monitor.isMouseDown());
}

TEST_F(DragMonitorTest, MissedReleaseLeavesButtonDownAndOtherEventsAreIgnored) {
    monitor.start();
    input.fire(InputEventType::leftMouseDown);
    clock.now += 10;
    // No monitor is installed for this type, so it neither renews the time nor clears the button.
    // The press is 10 s old by now, beyond the default span.
    input.fire(InputEventType::mouseMoved);
    EXPECT_TRUE(monitor.isMouseDown());
    EXPECT_FALSE(monitor.recentlyDragged());
}

TEST_F(DragMonitorTest, RefusedMonitorsAreSkippedAndTheRestWork) {
    input.refuseGlobal = true;
    monitor.start();
    // The three global monitors are refused and the three local ones remain.
    EXPECT_EQ(input.monitors.size(), 3u);
    input.fire(InputEventType::leftMouseDown, false);
    EXPECT_TRUE(monitor.isMouseDown());
}

TEST_F(DragMonitorTest, RecentlyKeyedFromPlatformIncludingBoundary) {
    // Exactly 2 s still counts as recent and 2.01 s does not. start() is not called: the answer
    // comes from the platform's own key timing, not from monitored events.
    for (auto [since, expected] : {std::pair{0.0, true}, std::pair{2.0, true}, std::pair{2.01, false}}) {
        input.sinceKey = since;
        EXPECT_EQ(monitor.recentlyKeyed(), expected) << since;
    }
}

TEST(DragMonitorLifetimeTest, DestroyedMonitorRemovesItsMonitors) {
    FakeClock clock;
    RecordingInput input;
    {
        DragMonitor monitor(input, clock);
        monitor.start();
    }
    // Leaving the scope ran the destructor, which must give back all six monitors, three global
    // and three local.
    EXPECT_EQ(input.removed.size(), 6u);
    EXPECT_TRUE(input.monitors.empty());
}

}  // namespace
}  // namespace ostrel
