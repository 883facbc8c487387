// A main queue for end-to-end tests: other threads post into it, the test thread runs what is
// due whenever it calls pump() (for example inside an eventually() check). sync() runs the
// task at once on the calling thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SerialQueue.h"

namespace ostrel::e2e {

// Lets a single-threaded test play the main loop: work posted from other threads waits in a list
// until pump() runs it on the caller's thread. One mutex guards both the task list and the timers,
// while the tasks themselves run with it released. One-shot and repeating timers go through the
// same path, a period of 0 meaning one shot. A timer lives only as long as the handle given out
// for it, so the caller must keep that handle, and the handle must not outlive the queue whose
// mutex it locks.
class PumpQueue final : public SerialQueue {
public:
    void async(std::function<void()> task) override {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    void sync(std::function<void()> task) override { task(); }
    std::unique_ptr<TimerHandle> after(double delaySeconds, std::function<void()> task) override {
        return addTimer(delaySeconds, 0, std::move(task));
    }
    std::unique_ptr<TimerHandle> repeating(double firstDelay, double period,
                                           std::function<void()> task) override {
        return addTimer(firstDelay, period, std::move(task));
    }
    bool isCurrent() const override { return pumping && std::this_thread::get_id() == pumper; }

    // Runs every queued task and every timer that is due.
    void pump() {
        pumper = std::this_thread::get_id();
        pumping = true;
        std::deque<std::function<void()>> now;
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            // Taken out under the lock and run after it is released, so a task may itself call
            // async() or after() without deadlock; what it posts waits for the next pump().
            now.swap(tasks);
            const auto t = Clock::now();
            for (auto& timer : timers) {
                if (!*timer.alive || t < timer.deadline) continue;
                due.push_back(timer.task);
                // The deadline moves on by one period, not to the present: due at 1.0 s with
                // period 0.5, a pump at 2.2 s runs it once and leaves 1.5 s, so the next pump runs
                // it again.
                if (timer.period > 0)
                    timer.deadline += std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(timer.period));
                else
                    *timer.alive = false;
            }
            std::erase_if(timers, [](const Timer& x) { return !*x.alive; });
        }
        for (auto& task : now) task();
        for (auto& task : due) task();
        pumping = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point deadline;
        double period;
        std::function<void()> task;
        // Shared with the handle, which holds it weakly: once the timer is erased, a late cancel()
        // finds nothing to clear.
        std::shared_ptr<bool> alive;
    };
    struct Handle final : TimerHandle {
        std::weak_ptr<bool> alive;
        std::mutex* mutex;
        ~Handle() override { cancel(); }
        void cancel() override {
            std::lock_guard lock(*mutex);
            if (auto a = alive.lock()) *a = false;
        }
    };
    std::unique_ptr<TimerHandle> addTimer(double delay, double period, std::function<void()> task) {
        auto alive = std::make_shared<bool>(true);
        {
            std::lock_guard lock(mutex);
            timers.push_back({Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(delay)),
                              period, std::move(task), alive});
        }
        auto h = std::make_unique<Handle>();
        h->alive = alive;
        h->mutex = &mutex;
        return h;
    }

    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    std::vector<Timer> timers;
    std::thread::id pumper;
    bool pumping = false;
};

}  // namespace ostrel::e2e
