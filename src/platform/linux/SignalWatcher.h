// Turns SIGTERM, SIGINT and SIGHUP into a task on a queue (the main queue), so that a `kill`
// or the end of the session quits the program the same orderly way as its menu does.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/SerialQueue.h"

namespace ostrel {

// The signal handler only writes the signal number to a pipe; a thread of the watcher reads
// it and queues `onSignal(number)` on `queue`. Handlers are installed (not blocked masks, which
// children started later would inherit) and the previous ones come back on destruction.
// One watcher at a time per process.
class SignalWatcher {
public:
    SignalWatcher(SerialQueue& queue, std::function<void(int signalNumber)> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // False when the pipe or the handlers could not be set up; signals then keep their
    // previous behaviour.
    bool isActive() const { return active; }

private:
    struct Shared {
        std::function<void(int)> onSignal;
    };

    void read();

    SerialQueue& queue;
    std::shared_ptr<Shared> shared;
    int signalPipe[2] = {-1, -1};
    int stopPipe[2] = {-1, -1};
    bool active = false;
    std::thread reader;
};

}  // namespace ostrel
