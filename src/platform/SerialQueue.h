// A serial executor with timers. Tasks run one at a time in the order they were queued.
#pragma once

#include <functional>
#include <memory>

namespace ostrel {

// A scheduled timer. Destroying the handle cancels it, so an owner that keeps the handle as a
// member can never be called after it is gone.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
};

class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(std::function<void()> task) = 0;
    // Runs the task and waits for it. Must not be called from a task of the same queue.
    virtual void sync(std::function<void()> task) = 0;
    // Runs the task once after the delay, in seconds.
    virtual std::unique_ptr<TimerHandle> after(double delaySeconds, std::function<void()> task) = 0;
    // First firing after `firstDelay`, then every `period`, measured from the first deadline so
    // that the timer does not drift.
    virtual std::unique_ptr<TimerHandle> repeating(double firstDelay, double period,
                                                   std::function<void()> task) = 0;
    // True when called from a task of this queue.
    virtual bool isCurrent() const = 0;
};

}  // namespace ostrel
