// Manual queue timing on the manual clock, and the Asio serial queue on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/AsioSerialQueue.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"

using namespace ostrel;

namespace {

struct ManualQueueTest : ::testing::Test {
    ManualClock clock{0.0};
    ManualQueue queue{clock};
    std::vector<std::string> trace;

    std::function<void()> note(std::string name) {
        return [this, name] { trace.push_back(name + "@" + std::to_string(clock.uptime()).substr(0, 4)); };
    }
};

TEST_F(ManualQueueTest, RepeatingTimerFiresAtFirstDelayThenEveryPeriodWithoutDrift) {
    std::vector<double> fired;
    auto timer = queue.repeating(0.3, 0.75, [&] { fired.push_back(clock.uptime()); });

    queue.advance(0.29);
    EXPECT_TRUE(fired.empty());
    queue.advance(0.01);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_NEAR(fired[0], 0.3, 1e-9);

    // Small steps that never land on a deadline must not shift the grid.
    for (int i = 0; i < 1000; ++i) queue.advance(0.0097);  // to 10.0
    const std::size_t expected = 13;                       // 0.3, 1.05, ... 9.3
    ASSERT_EQ(fired.size(), expected);
    for (std::size_t n = 0; n < expected; ++n) {
        EXPECT_NEAR(fired[n], 0.3 + 0.75 * static_cast<double>(n), 1e-9) << "firing " << n;
    }
    EXPECT_NEAR(clock.uptime(), 10.0, 1e-9);
}

TEST_F(ManualQueueTest, OneLongAdvanceFiresEveryDueTimerInDeadlineOrder) {
    auto a = queue.after(2.0, note("a"));
    auto b = queue.repeating(0.5, 1.0, note("b"));
    auto c = queue.after(1.5, note("c"));  // ties with b's second firing; b was scheduled first
    queue.advance(3.0);
    EXPECT_EQ(trace, (std::vector<std::string>{"b@0.50", "b@1.50", "c@1.50", "a@2.00", "b@2.50"}));
    EXPECT_NEAR(clock.uptime(), 3.0, 1e-9);
}

TEST_F(ManualQueueTest, QueuedTasksRunInOrderAndBeforeTheNextTimer) {
    auto timer = queue.after(1.0, [&] {
        trace.push_back("timer");
        queue.async([&] { trace.push_back("queued by timer"); });
    });
    auto later = queue.after(1.0, note("second timer"));
    queue.async([&] {
        EXPECT_TRUE(queue.isCurrent());
        trace.push_back("one");
        queue.async([&] { trace.push_back("three"); });
    });
    queue.async([&] { trace.push_back("two"); });
    EXPECT_TRUE(trace.empty()) << "async must wait for the test to run the queue";
    EXPECT_FALSE(queue.isCurrent());

    bool ranInline = false;
    queue.sync([&] { ranInline = queue.isCurrent(); });
    EXPECT_TRUE(ranInline);
    EXPECT_TRUE(trace.empty()) << "sync runs its task only";

    EXPECT_EQ(queue.runPending(), 3u);
    queue.advance(1.0);
    EXPECT_EQ(trace, (std::vector<std::string>{"one", "two", "three", "timer", "queued by timer",
                                               "second timer@1.00"}));
    EXPECT_EQ(queue.reentrantSyncCount(), 0u);
}

TEST_F(ManualQueueTest, CancelledOrDestroyedTimersNeverFire) {
    int destroyed = 0, cancelled = 0, selfCancelled = 0;
    queue.after(0.5, [&] { ++destroyed; });  // handle dropped at once
    auto c = queue.repeating(0.5, 0.5, [&] { ++cancelled; });
    std::unique_ptr<TimerHandle> self;
    self = queue.repeating(0.5, 0.5, [&] {
        ++selfCancelled;
        self.reset();  // a task may drop its own timer
    });
    c->cancel();
    queue.advance(5.0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(selfCancelled, 1);
    EXPECT_EQ(queue.activeTimerCount(), 0u);
}

TEST(ManualQueueLifetime, HandleMayOutliveQueue) {
    ManualClock clock;
    auto queue = std::make_unique<ManualQueue>(clock);
    auto timer = queue->after(1.0, [] {});
    queue.reset();
    timer.reset();  // must not touch the queue (checked under the sanitizers)
}

// --- Asio serial queue: real threads, so every wait is bounded and no test depends on speed.

constexpr auto generous = std::chrono::seconds(20);

TEST(AsioSerialQueue, RunsTasksInOrderOnItsOwnThreadAndSyncWaits) {
    AsioSerialQueue queue("ostrel.test.order");
    std::vector<int> seen;
    std::atomic<bool> allOnQueue{true};
    for (int i = 0; i < 500; ++i) {
        queue.async([&, i] {
            if (!queue.isCurrent()) allOnQueue = false;
            seen.push_back(i);
        });
    }
    EXPECT_FALSE(queue.isCurrent());
    std::size_t seenAtSync = 0;
    queue.sync([&] { seenAtSync = seen.size(); });
    EXPECT_EQ(seenAtSync, 500u) << "sync runs after every task queued before it";
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnQueue);

    // sync from two other threads at once: each returns after its own task ran.
    std::atomic<int> done{0};
    std::thread t1([&] { queue.sync([&] { ++done; }); });
    std::thread t2([&] { queue.sync([&] { ++done; }); });
    t1.join();
    t2.join();
    EXPECT_EQ(done.load(), 2);
}

TEST(AsioSerialQueue, AfterRunsOnceOnTheQueueNotBeforeItsDelay) {
    AsioSerialQueue queue("ostrel.test.after");
    std::promise<std::pair<double, bool>> firing;
    auto start = std::chrono::steady_clock::now();
    std::atomic<int> count{0};
    auto timer = queue.after(0.05, [&] {
        if (++count == 1) {
            std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            firing.set_value({elapsed.count(), queue.isCurrent()});
        }
    });
    auto future = firing.get_future();
    ASSERT_EQ(future.wait_for(generous), std::future_status::ready);
    auto [elapsed, onQueue] = future.get();
    EXPECT_GE(elapsed, 0.05);
    EXPECT_TRUE(onQueue);
    // A later timer has fired, so a second firing of the first would have happened by now.
    std::promise<void> marker;
    auto last = queue.after(0.1, [&] { marker.set_value(); });
    ASSERT_EQ(marker.get_future().wait_for(generous), std::future_status::ready);
    EXPECT_EQ(count.load(), 1);
}

TEST(AsioSerialQueue, RepeatingTimerKeepsToItsDeadlineGrid) {
    AsioSerialQueue queue("ostrel.test.grid");
    using Clock = std::chrono::steady_clock;
    const double first = 0.02, period = 0.04, work = 0.02;
    constexpr int firings = 8;
    std::vector<Clock::time_point> starts, ends;
    std::promise<void> finished;
    const auto scheduled = Clock::now();
    std::unique_ptr<TimerHandle> timer = queue.repeating(first, period, [&] {
        if (starts.size() == firings) return;
        starts.push_back(Clock::now());
        std::this_thread::sleep_for(std::chrono::duration<double>(work));  // a task that takes time
        ends.push_back(Clock::now());
        if (starts.size() == firings) finished.set_value();
    });
    ASSERT_EQ(finished.get_future().wait_for(generous), std::future_status::ready);
    queue.sync([&] { timer.reset(); });

    auto secondsSince = [&](Clock::time_point t) {
        return std::chrono::duration<double>(t - scheduled).count();
    };
    bool someGapShorterThanWorkPlusPeriod = false;
    for (int n = 0; n < firings; ++n) {
        // Never early: the n-th firing is at or after the n-th deadline of the grid.
        EXPECT_GE(secondsSince(starts[n]), first + period * n - 1e-6) << "firing " << n;
        // A timer re-armed "period after the task ended" drifts: its next start is always at
        // least that late. On the grid the next deadline comes sooner; one such gap suffices,
        // so a loaded machine that delays some firings does not fail this.
        if (n + 1 < firings && starts[n + 1] < ends[n] + std::chrono::duration<double>(period)) {
            someGapShorterThanWorkPlusPeriod = true;
        }
    }
    EXPECT_TRUE(someGapShorterThanWorkPlusPeriod) << "the repeating timer drifts by the task's duration";
}

TEST(AsioSerialQueue, CancelledTimerNeverRunsAndCancelWaitsForARunningFiring) {
    AsioSerialQueue queue("ostrel.test.cancel");
    std::atomic<int> dropped{0};
    queue.after(0.01, [&] { ++dropped; });  // handle destroyed at once
    auto cancelled = queue.after(0.01, [&] { ++dropped; });
    cancelled->cancel();

    std::promise<void> entered;
    std::atomic<bool> inTask{false};
    std::atomic<int> runs{0};
    auto busy = queue.repeating(0.0, 0.01, [&] {
        inTask = true;
        if (++runs == 1) entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        inTask = false;
    });
    ASSERT_EQ(entered.get_future().wait_for(generous), std::future_status::ready);
    busy.reset();  // from this thread, while the task may be running
    EXPECT_FALSE(inTask.load()) << "the handle's destruction returned while its task was still running";
    const int runsAtCancel = runs.load();

    std::promise<void> marker;
    auto last = queue.after(0.05, [&] { marker.set_value(); });
    ASSERT_EQ(marker.get_future().wait_for(generous), std::future_status::ready);
    EXPECT_EQ(dropped.load(), 0);
    EXPECT_EQ(runs.load(), runsAtCancel);
}

TEST(AsioSerialQueue, DestructionRunsQueuedTasksAndLeavesLaterHandlesHarmless) {
    std::atomic<int> ran{0};
    std::atomic<bool> timerRan{false};
    std::unique_ptr<TimerHandle> farTimer;
    {
        AsioSerialQueue queue("ostrel.test.end");
        for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
        farTimer = queue.after(3600, [&] { timerRan = true; });  // must not hold up destruction
    }
    EXPECT_EQ(ran.load(), 100);
    EXPECT_FALSE(timerRan.load());
    farTimer.reset();  // after the queue is gone (checked under the sanitizers)
}

}  // namespace
