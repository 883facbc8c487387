// A serial queue on a thread of its own, with timers, built on standalone Asio.
#pragma once

#include <memory>
#include <string>

#include "platform/SerialQueue.h"

namespace ostrel {

class AsioSerialQueue : public SerialQueue {
public:
    // The label names the thread (its first 15 bytes) for debuggers and ps.
    explicit AsioSerialQueue(std::string label);
    // Runs every task already queued (and what they queue), cancels the timers, then joins the
    // thread. Must not be called from a task of this queue.
    ~AsioSerialQueue() override;

    AsioSerialQueue(const AsioSerialQueue&) = delete;
    AsioSerialQueue& operator=(const AsioSerialQueue&) = delete;

    void async(std::function<void()> task) override;
    // Waits until the task has run on the queue's thread. Calling it from a task of this queue
    // is a programming error: it asserts in debug builds and runs the task inline otherwise,
    // rather than deadlock.
    void sync(std::function<void()> task) override;
    // A timer whose handle is destroyed or cancelled never starts its task afterwards; a
    // cancel from another thread waits for a firing that is running at that moment.
    std::unique_ptr<TimerHandle> after(double delaySeconds, std::function<void()> task) override;
    // Deadlines are first + n × period on the steady clock. A firing that comes late does not
    // shift the ones after it; deadlines already past when the queue gets to them are skipped.
    std::unique_ptr<TimerHandle> repeating(double firstDelay, double period,
                                           std::function<void()> task) override;
    bool isCurrent() const override;

    const std::string& label() const;

private:
    struct Core;
    std::unique_ptr<Core> core;
};

}  // namespace ostrel
