// The main queue: tasks and timers on the Qt main thread's event loop.
#pragma once

#include <functional>
#include <memory>

#include "platform/SerialQueue.h"

namespace ostrel {

// Tasks are posted events and timers are QTimers of the main thread, so both also run while
// a menu of the program is open (its nested event loop serves them). Build it on the main
// thread once the QApplication exists. Handles may be cancelled, and tasks posted, from any
// thread, also after the queue is gone (they then do nothing).
class QtMainQueue : public SerialQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void async(std::function<void()> task) override;
    // From the main thread the task runs at once; from another thread it is a blocking queued
    // call that waits until the main loop has run it (or the queue is destroyed).
    void sync(std::function<void()> task) override;
    std::unique_ptr<TimerHandle> after(double delaySeconds, std::function<void()> task) override;
    // Deadlines are first + n × period on the steady clock: a late firing does not shift the
    // next ones, and deadlines already past when the loop gets to them are skipped.
    std::unique_ptr<TimerHandle> repeating(double firstDelay, double period,
                                           std::function<void()> task) override;
    // True on the main thread.
    bool isCurrent() const override;

    struct Core;

private:
    std::shared_ptr<Core> core;
};

}  // namespace ostrel
