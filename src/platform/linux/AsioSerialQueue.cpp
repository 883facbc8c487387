// Serial queue on an Asio io_context served by one thread; timers are steady_timers re-armed on
// a fixed grid of deadlines.
#include "platform/linux/AsioSerialQueue.h"

#include <pthread.h>

#include <asio.hpp>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyDuration = std::chrono::steady_clock::duration;

SteadyDuration secondsToDuration(double seconds) {
    if (!(seconds > 0)) return SteadyDuration::zero();
    return std::chrono::duration_cast<SteadyDuration>(std::chrono::duration<double>(seconds));
}

}  // namespace

namespace {

// The core of the queue whose thread this is, if any.
thread_local const void* currentCore = nullptr;

struct TimerState {
    // Held while the task runs, so that a cancel from another thread waits for a running firing.
    // Recursive, so that a task may cancel its own timer.
    std::recursive_mutex mutex;
    bool cancelled = false;
    std::shared_ptr<const std::function<void()>> task;
    // Touched only on the queue's thread once armed, and after the thread has ended.
    std::unique_ptr<asio::steady_timer> timer;
    SteadyTime first;
    SteadyDuration period{};
    bool repeats = false;
    std::int64_t fired = 0;

    void cancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
        task.reset();
    }
};

class AsioTimerHandle : public TimerHandle {
public:
    explicit AsioTimerHandle(std::shared_ptr<TimerState> state) : state(std::move(state)) {}
    ~AsioTimerHandle() override { cancel(); }
    void cancel() override { state->cancel(); }

private:
    std::shared_ptr<TimerState> state;
};

void arm(const std::shared_ptr<TimerState>& state, SteadyTime deadline);

void fire(const std::shared_ptr<TimerState>& state, const std::error_code& error) {
    if (error) return;
    std::unique_lock lock(state->mutex);
    if (state->cancelled || !state->task) return;
    auto task = state->task;  // stays alive even if the task cancels its own timer
    ++state->fired;
    try {
        (*task)();
    } catch (...) {
        // A task's failure must not stop the queue or its timer.
    }
    if (!state->repeats || state->cancelled) {
        state->cancelled = true;
        state->task.reset();
        return;
    }
    // The next deadline on the grid first + n × period. When the queue fell behind by more
    // than a period, the missed deadlines collapse into one firing at once.
    SteadyTime next = state->first + state->period * state->fired;
    const SteadyTime now = std::chrono::steady_clock::now();
    if (next + state->period <= now) {
        state->fired = (now - state->first) / state->period;
        next = state->first + state->period * state->fired;
    }
    arm(state, next);
}

void arm(const std::shared_ptr<TimerState>& state, SteadyTime deadline) {
    state->timer->expires_at(deadline);
    state->timer->async_wait([state](const std::error_code& error) { fire(state, error); });
}

}  // namespace

struct AsioSerialQueue::Core {
    std::string label;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::mutex registryMutex;
    std::vector<std::weak_ptr<TimerState>> registry;
    bool closing = false;  // guarded by registryMutex
    std::thread thread;

    explicit Core(std::string name) : label(std::move(name)), work(asio::make_work_guard(io)) {
        thread = std::thread([this] { run(); });
    }

    void run() {
        currentCore = this;
        const std::string threadName = label.substr(0, 15);
        pthread_setname_np(pthread_self(), threadName.c_str());
        for (;;) {
            try {
                io.run();
                break;
            } catch (...) {
                // A task threw; the queue goes on with the next one.
            }
        }
        currentCore = nullptr;
    }

    std::shared_ptr<TimerState> makeTimer(SteadyTime first, SteadyDuration period, bool repeats,
                                          std::function<void()> task) {
        auto state = std::make_shared<TimerState>();
        state->first = first;
        state->period = period;
        state->repeats = repeats;
        state->timer = std::make_unique<asio::steady_timer>(io);
        std::lock_guard lock(registryMutex);
        if (closing || !task) {
            state->cancelled = true;
            return state;
        }
        state->task = std::make_shared<const std::function<void()>>(std::move(task));
        std::erase_if(registry, [](const std::weak_ptr<TimerState>& w) { return w.expired(); });
        registry.push_back(state);
        arm(state, first);
        return state;
    }

    std::vector<std::shared_ptr<TimerState>> liveTimers() {
        std::lock_guard lock(registryMutex);
        std::vector<std::shared_ptr<TimerState>> live;
        for (auto& w : registry) {
            if (auto s = w.lock()) live.push_back(std::move(s));
        }
        return live;
    }
};

AsioSerialQueue::AsioSerialQueue(std::string label) : core(std::make_unique<Core>(std::move(label))) {}

AsioSerialQueue::~AsioSerialQueue() {
    assert(!isCurrent() && "an AsioSerialQueue must not be destroyed from its own thread");
    // Queued on the queue like any task, so that everything queued before runs first.
    asio::post(core->io, [core = core.get()] {
        {
            std::lock_guard lock(core->registryMutex);
            core->closing = true;
        }
        for (auto& state : core->liveTimers()) {
            state->cancel();
            state->timer->cancel();
        }
    });
    core->work.reset();
    if (core->thread.joinable()) core->thread.join();
    // Handles may outlive the queue: their Asio timers must go while the io_context exists.
    for (auto& state : core->liveTimers()) {
        std::lock_guard lock(state->mutex);
        state->timer.reset();
    }
}

void AsioSerialQueue::async(std::function<void()> task) {
    if (!task) return;
    asio::post(core->io, std::move(task));
}

void AsioSerialQueue::sync(std::function<void()> task) {
    if (!task) return;
    if (isCurrent()) {
        assert(false && "AsioSerialQueue::sync called from its own queue");
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    asio::post(core->io, [&] {
        struct Signal {
            std::mutex& mutex;
            std::condition_variable& done;
            bool& finished;
            ~Signal() {
                std::lock_guard lock(mutex);
                finished = true;
                done.notify_one();
            }
        } signal{mutex, done, finished};
        task();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

std::unique_ptr<TimerHandle> AsioSerialQueue::after(double delaySeconds, std::function<void()> task) {
    const SteadyTime deadline = std::chrono::steady_clock::now() + secondsToDuration(delaySeconds);
    return std::make_unique<AsioTimerHandle>(core->makeTimer(deadline, {}, false, std::move(task)));
}

std::unique_ptr<TimerHandle> AsioSerialQueue::repeating(double firstDelay, double period,
                                                        std::function<void()> task) {
    const SteadyTime first = std::chrono::steady_clock::now() + secondsToDuration(firstDelay);
    const SteadyDuration step = secondsToDuration(period);
    // A zero period cannot repeat; such a timer fires once.
    const bool repeats = step > SteadyDuration::zero();
    return std::make_unique<AsioTimerHandle>(core->makeTimer(first, step, repeats, std::move(task)));
}

bool AsioSerialQueue::isCurrent() const { return currentCore == core.get(); }

const std::string& AsioSerialQueue::label() const { return core->label; }

}  // namespace ostrel
