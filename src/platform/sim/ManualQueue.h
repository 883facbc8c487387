// A serial queue for single-threaded tests: tasks run when the test says so, timers fire only
// when the test advances the manual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/sim/ManualClock.h"

namespace ostrel {

class ManualQueue : public SerialQueue {
public:
    explicit ManualQueue(ManualClock& clock);
    ~ManualQueue() override;

    void async(std::function<void()> task) override;
    // Runs the task inline at once, before anything still queued. Called from a task of this
    // queue it would deadlock a real queue; here it runs inline too and is counted in
    // reentrantSyncCount() so that a test can insist on zero.
    void sync(std::function<void()> task) override;
    std::unique_ptr<TimerHandle> after(double delaySeconds, std::function<void()> task) override;
    std::unique_ptr<TimerHandle> repeating(double firstDelay, double period,
                                           std::function<void()> task) override;
    bool isCurrent() const override { return depth > 0; }

    // Runs queued tasks, including the ones they queue, until none is left. Returns how many ran.
    std::size_t runPending();
    // Moves the clock forward by `seconds`. Every timer whose deadline falls inside the step
    // fires in deadline order (earlier-scheduled first on a tie), with the clock set to its
    // deadline; queued tasks run before the first firing, after each one and at the end.
    void advance(double seconds);
    // Fires the timers that are due at the clock's present time (for a clock advanced directly,
    // or shared by several queues), running queued tasks as advance() does.
    void runDue();

    std::size_t pendingTaskCount() const { return tasks.size(); }
    // Timers that are neither cancelled nor spent.
    std::size_t activeTimerCount() const;
    // Deadline (uptime) of the next timer to fire, if any.
    std::optional<double> nextDeadline() const;
    std::size_t reentrantSyncCount() const { return reentrantSyncs; }

private:
    struct Timer;
    class Handle;

    void runTask(const std::function<void()>& task);
    std::shared_ptr<Timer> schedule(double firstDeadline, double period, bool repeats,
                                    std::function<void()> task);
    // The live timer with the earliest deadline at or before `limit`, dropping spent ones.
    std::shared_ptr<Timer> nextDue(double limit);
    void fireUpTo(double target);

    ManualClock& clock;
    std::deque<std::function<void()>> tasks;
    std::vector<std::shared_ptr<Timer>> timers;
    std::uint64_t nextSequence = 0;
    int depth = 0;
    std::size_t reentrantSyncs = 0;
};

}  // namespace ostrel
