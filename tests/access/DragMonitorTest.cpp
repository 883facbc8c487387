// Mouse and key activity over recorded monitors and a hand-moved clock.
#include <gtest/gtest.h>

#include <map>

#include "access/DragMonitor.h"

namespace ostrel {
namespace {

class FakeClock : public Clock {
public:
    double now = 1000;
    double uptime() override { return now; }
    double wallClock() override { return 0; }
};

// Records installed monitors in order and lets a test fire them.
class FakeInput : public InputEvents {
public:
    struct Monitor {
        bool global;
        InputEventType type;
        std::function<void()> handler;
    };
    std::map<MonitorToken, Monitor> monitors;
    std::vector<std::pair<bool, InputEventType>> installOrder;
    std::vector<MonitorToken> removed;
    double sinceKey = 100;
    bool refuseGlobal = false;
    MonitorToken next = 1;

    std::optional<MonitorToken> add(bool global, InputEventType type, std::function<void()> handler) {
        installOrder.emplace_back(global, type);
        if (global && refuseGlobal) return std::nullopt;
        monitors[next] = Monitor{global, type, std::move(handler)};
        return next++;
    }
    std::optional<MonitorToken> addGlobalMonitor(InputEventType type,
                                                 std::function<void()> handler) override {
        return add(true, type, std::move(handler));
    }
    std::optional<MonitorToken> addLocalMonitor(InputEventType type, std::function<void()> handler) override {
        return add(false, type, std::move(handler));
    }
    void removeMonitor(MonitorToken token) override {
        removed.push_back(token);
        monitors.erase(token);
    }
    double secondsSinceLastKeyDown() override { return sinceKey; }

    // Delivers an event to the monitors of one kind (global: sent to another application).
    void fire(InputEventType type, bool global = true) {
        for (auto& [token, m] : monitors) {
            if (m.type == type && m.global == global) m.handler();
        }
    }
};

class DragMonitorTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeInput input;
    DragMonitor monitor{input, clock};
};

TEST_F(DragMonitorTest, InstallsThreeGlobalThenThreeLocalLeftButtonMonitors) {
    monitor.start();
    using T = InputEventType;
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
    clock.now += 0.5;
    EXPECT_TRUE(monitor.isMouseDown());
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
    input.fire(InputEventType::leftMouseDown, false);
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
    input.fire(InputEventType::mouseMoved);
    EXPECT_TRUE(monitor.isMouseDown());
    EXPECT_FALSE(monitor.recentlyDragged());
}

TEST_F(DragMonitorTest, RefusedMonitorsAreSkippedAndTheRestWork) {
    input.refuseGlobal = true;
    monitor.start();
    EXPECT_EQ(input.monitors.size(), 3u);
    input.fire(InputEventType::leftMouseDown, false);
    EXPECT_TRUE(monitor.isMouseDown());
}

TEST_F(DragMonitorTest, RecentlyKeyedFromPlatformIncludingBoundary) {
    for (auto [since, expected] : {std::pair{0.0, true}, std::pair{2.0, true}, std::pair{2.01, false}}) {
        input.sinceKey = since;
        EXPECT_EQ(monitor.recentlyKeyed(), expected) << since;
    }
}

TEST(DragMonitorLifetimeTest, DestroyedMonitorRemovesItsMonitors) {
    FakeClock clock;
    FakeInput input;
    {
        DragMonitor monitor(input, clock);
        monitor.start();
    }
    EXPECT_EQ(input.removed.size(), 6u);
    EXPECT_TRUE(input.monitors.empty());
}

}  // namespace
}  // namespace ostrel
