// Manual serial queue: queued tasks and timers driven by the test through the manual clock.
#include "platform/sim/ManualQueue.h"

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {
// Deadlines are sums of doubles computed along a different path from the clock's own sums, so
// a deadline a rounding error past the target still counts as reached.
constexpr double deadlineSlack = 1e-9;
}  // namespace

struct ManualQueue::Timer {
    double firstDeadline = 0;
    double period = 0;
    bool repeats = false;
    std::uint64_t sequence = 0;
    std::uint64_t fired = 0;
    bool done = false;  // cancelled, or a one-shot that fired
    // Shared so that a firing keeps the task alive even if the task cancels its own timer.
    std::shared_ptr<const std::function<void()>> task;

    // Repeating deadlines are counted from the first one, so they never drift.
    double deadline() const { return firstDeadline + static_cast<double>(fired) * period; }
};

class ManualQueue::Handle : public TimerHandle {
public:
    explicit Handle(std::shared_ptr<Timer> timer) : timer(std::move(timer)) {}
    ~Handle() override { cancel(); }
    void cancel() override {
        timer->done = true;
        timer->task.reset();
    }

private:
    std::shared_ptr<Timer> timer;
};

ManualQueue::ManualQueue(ManualClock& clock) : clock(clock) {}

ManualQueue::~ManualQueue() {
    // Handles may outlive the queue; they only ever touch their own timer.
    for (auto& timer : timers) {
        timer->done = true;
        timer->task.reset();
    }
}

void ManualQueue::async(std::function<void()> task) {
    if (task) tasks.push_back(std::move(task));
}

void ManualQueue::sync(std::function<void()> task) {
    if (isCurrent()) ++reentrantSyncs;
    if (task) runTask(task);
}

std::unique_ptr<TimerHandle> ManualQueue::after(double delaySeconds, std::function<void()> task) {
    auto timer = schedule(clock.uptime() + std::max(0.0, delaySeconds), 0, false, std::move(task));
    return std::make_unique<Handle>(std::move(timer));
}

std::unique_ptr<TimerHandle> ManualQueue::repeating(double firstDelay, double period,
                                                    std::function<void()> task) {
    // A non-positive period cannot repeat meaningfully; such a timer fires once.
    const bool repeats = period > 0;
    auto timer =
        schedule(clock.uptime() + std::max(0.0, firstDelay), repeats ? period : 0, repeats, std::move(task));
    return std::make_unique<Handle>(std::move(timer));
}

std::shared_ptr<ManualQueue::Timer> ManualQueue::schedule(double firstDeadline, double period, bool repeats,
                                                          std::function<void()> task) {
    auto timer = std::make_shared<Timer>();
    timer->firstDeadline = firstDeadline;
    timer->period = period;
    timer->repeats = repeats;
    timer->sequence = nextSequence++;
    if (task) {
        timer->task = std::make_shared<const std::function<void()>>(std::move(task));
    } else {
        timer->done = true;
    }
    timers.push_back(timer);
    return timer;
}

void ManualQueue::runTask(const std::function<void()>& task) {
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } guard(depth);
    task();
}

std::size_t ManualQueue::runPending() {
    std::size_t ran = 0;
    while (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        runTask(task);
        ++ran;
    }
    return ran;
}

std::shared_ptr<ManualQueue::Timer> ManualQueue::nextDue(double limit) {
    std::erase_if(timers, [](const std::shared_ptr<Timer>& t) { return t->done; });
    std::shared_ptr<Timer> best;
    for (const auto& t : timers) {
        const double d = t->deadline();
        if (d > limit) continue;
        if (!best || d < best->deadline() || (d == best->deadline() && t->sequence < best->sequence))
            best = t;
    }
    return best;
}

void ManualQueue::fireUpTo(double target) {
    runPending();
    while (auto timer = nextDue(target + deadlineSlack)) {
        const double at = std::min(timer->deadline(), target);
        clock.advance(at - clock.uptime());
        auto task = timer->task;
        ++timer->fired;
        if (!timer->repeats) timer->done = true;
        if (task) runTask(*task);
        runPending();
    }
    clock.advance(target - clock.uptime());
    runPending();
}

void ManualQueue::advance(double seconds) { fireUpTo(clock.uptime() + std::max(0.0, seconds)); }

void ManualQueue::runDue() { fireUpTo(clock.uptime()); }

std::size_t ManualQueue::activeTimerCount() const {
    return static_cast<std::size_t>(std::count_if(timers.begin(), timers.end(),
                                                  [](const std::shared_ptr<Timer>& t) { return !t->done; }));
}

std::optional<double> ManualQueue::nextDeadline() const {
    std::optional<double> best;
    for (const auto& t : timers) {
        if (t->done) continue;
        if (!best || t->deadline() < *best) best = t->deadline();
    }
    return best;
}

}  // namespace ostrel
