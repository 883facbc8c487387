// The main queue on Qt's event loop: order, the thread tasks run on, blocking calls from other
// threads, timers that fire, repeat and cancel, also inside a nested loop such as an open menu.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/qt/QtMainQueue.h"

using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

// One QApplication for the whole test program, on the offscreen platform.
QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "test_qt_main_queue";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the main loop until `done` holds, at most 20 seconds; false on the time limit.
bool runUntil(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct QtMainQueueTest : ::testing::Test {
    QtMainQueueTest() { qtApp(); }
    QtMainQueue queue;
};

TEST_F(QtMainQueueTest, tasksRunInOrderOnTheMainThread) {
    std::vector<int> order;
    std::atomic<bool> fromWorkerRanOnMain{false};
    queue.async([&] { order.push_back(1); });
    std::thread worker([&] {
        EXPECT_FALSE(queue.isCurrent());
        queue.async([&] {
            fromWorkerRanOnMain = queue.isCurrent();
            order.push_back(2);
        });
    });
    worker.join();
    queue.async([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty()) << "nothing runs before the loop does";
    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(fromWorkerRanOnMain);
}

TEST_F(QtMainQueueTest, syncFromAnotherThreadWaitsForTheMainLoop) {
    std::atomic<int> value{0};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        queue.sync([&] { value = 42; });
        EXPECT_EQ(value.load(), 42) << "the task has run when sync returns";
        returned = true;
    });
    ASSERT_TRUE(runUntil([&] { return returned.load(); }));
    worker.join();
    int ranInline = 0;
    queue.sync([&] { ranInline = 1; });
    EXPECT_EQ(ranInline, 1) << "on the main thread it runs at once";
}

TEST_F(QtMainQueueTest, syncWaiterIsReleasedWhenTheQueueGoesAway) {
    auto doomed = std::make_unique<QtMainQueue>();
    std::atomic<bool> returned{false};
    std::atomic<bool> calling{false};
    bool ran = false;
    // The worker holds the queue by its address: the owning pointer is reset on this thread.
    QtMainQueue* target = doomed.get();
    std::thread worker([&] {
        calling = true;
        target->sync([&] { ran = true; });
        returned = true;
    });
    // Destroy the queue without running the loop. Whether the worker's call was posted by then
    // or not, it must return and the task must not run; the pause makes the first case likely.
    while (!calling) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    doomed.reset();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(ran);
}

TEST_F(QtMainQueueTest, afterFiresOnceAndNotEarly) {
    int fired = 0;
    const auto start = Clock::now();
    Clock::time_point firedAt;
    auto timer = queue.after(0.05, [&] {
        ++fired;
        firedAt = Clock::now();
    });
    ASSERT_TRUE(runUntil([&] { return fired == 1; }));
    EXPECT_GE(firedAt - start, std::chrono::milliseconds(49));
    bool marker = false;
    QTimer::singleShot(150, [&] { marker = true; });
    ASSERT_TRUE(runUntil([&] { return marker; }));
    EXPECT_EQ(fired, 1);
}

TEST_F(QtMainQueueTest, cancelledTimersNeverFireWhicheverThreadCancels) {
    int fired = 0;
    auto cancelledHere = queue.after(0.01, [&] { ++fired; });
    cancelledHere->cancel();
    auto destroyed = queue.repeating(0.01, 0.01, [&] { ++fired; });
    destroyed.reset();
    auto cancelledElsewhere = queue.repeating(0.01, 0.01, [&] { ++fired; });
    std::thread([&] { cancelledElsewhere->cancel(); }).join();
    // A timer asked for from another thread, cancelled before the loop armed it.
    std::unique_ptr<TimerHandle> fromWorker;
    std::thread([&] {
        fromWorker = queue.after(0.01, [&] { ++fired; });
        fromWorker->cancel();
    }).join();
    bool marker = false;
    QTimer::singleShot(200, [&] { marker = true; });
    ASSERT_TRUE(runUntil([&] { return marker; }));
    EXPECT_EQ(fired, 0);
}

TEST_F(QtMainQueueTest, repeatingTimerKeepsItsDeadlinesAndMayCancelItself) {
    std::vector<Clock::time_point> firings;
    const auto start = Clock::now();
    std::unique_ptr<TimerHandle> timer;
    timer = queue.repeating(0.05, 0.05, [&] {
        firings.push_back(Clock::now());
        if (firings.size() == 4) timer->cancel();
    });
    ASSERT_TRUE(runUntil([&] { return firings.size() == 4; }));
    bool marker = false;
    QTimer::singleShot(200, [&] { marker = true; });
    ASSERT_TRUE(runUntil([&] { return marker; }));
    ASSERT_EQ(firings.size(), 4u);
    for (std::size_t k = 0; k < firings.size(); ++k) {
        // Never before its deadline first + k × period.
        EXPECT_GE(firings[k] - start, std::chrono::milliseconds(50 * (k + 1) - 1)) << k;
    }
}

TEST_F(QtMainQueueTest, tasksAndTimersRunInsideANestedLoop) {
    // An open menu runs a nested event loop; the queue must keep working inside it.
    QEventLoop nested;
    bool taskRan = false;
    int timerFired = 0;
    std::unique_ptr<TimerHandle> t;
    QTimer::singleShot(0, [&] {
        queue.async([&] { taskRan = true; });
        t = queue.repeating(0.02, 0.02, [&] {
            if (++timerFired == 3) nested.quit();
        });
    });
    QTimer::singleShot(20000, &nested, &QEventLoop::quit);
    nested.exec();
    EXPECT_TRUE(taskRan);
    EXPECT_EQ(timerFired, 3);
}

}  // namespace
