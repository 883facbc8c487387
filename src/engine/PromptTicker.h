// Prompt ticks: out-of-turn ticks for windows that just appeared. Requests come from any thread
// and are coalesced; the ticks they lead to start at least `spacing` apart and run on the engine
// queue, where the engine's own tick does the work.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace ostrel {

class SerialQueue;
class TimerHandle;
class Clock;

class PromptTicker {
public:
    // `runTick` is called on the queue for each prompt tick.
    PromptTicker(SerialQueue& queue, Clock& clock, double spacing, std::function<void()> runTick);
    ~PromptTicker();
    PromptTicker(const PromptTicker&) = delete;
    PromptTicker& operator=(const PromptTicker&) = delete;

    // Whether requests are taken up; off until the engine starts, and while the setting is off.
    // Callable on any thread.
    void setAccepting(bool accepting);
    // Asks for a prompt tick soon; callable from any thread, returns at once.
    void request();
    // A callable for another thread's notifications that asks for a prompt tick. It may outlive
    // the ticker: once stop() ran it does nothing, and stop() waits for a call in progress.
    std::function<void()> requester();
    // No more requests reach the ticker and a waiting tick is cancelled. Before destruction.
    void stop();

    // On the queue, between the rounds of a pass that waits on slow windows: whether a prompt
    // tick wants to run before the pass goes on. When one waits for its spacing and its time has
    // come, it is queued now, so that it runs ahead of whatever the pass queues next.
    bool wantsTurn();

private:
    // On the queue: runs the prompt tick now, or arranges it at the end of the spacing.
    void takeRequest();
    void run();

    SerialQueue& queue;
    Clock& clock;
    const double spacing;
    std::function<void()> runTick;

    // The tick waiting for its turn (if waiting) and when the last one began; queue only.
    std::unique_ptr<TimerHandle> timer;
    bool waiting = false;
    double lastTickAt = -1e9;
    std::atomic<bool> accepting{false};
    // A request is queued and not yet taken up: further requests need not queue another.
    std::atomic<bool> requestQueued{false};
    // What requester() callables share with the ticker; `ticker` is null once it stopped.
    struct Relay {
        std::mutex mutex;
        PromptTicker* ticker = nullptr;
    };
    std::shared_ptr<Relay> relay;
    // Closures queued or scheduled by the ticker hold this weakly and do nothing once it is gone.
    std::shared_ptr<char> lifeToken = std::make_shared<char>();
};

}  // namespace ostrel
