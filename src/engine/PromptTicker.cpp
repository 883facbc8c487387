// Prompt ticks: coalescing, spacing, and giving way between the rounds of a slow pass.
#include "engine/PromptTicker.h"

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace ostrel {

PromptTicker::PromptTicker(SerialQueue& queue, Clock& clock, double spacing, std::function<void()> runTick)
    : queue(queue),
      clock(clock),
      spacing(spacing),
      runTick(std::move(runTick)),
      relay(std::make_shared<Relay>()) {
    relay->ticker = this;
}

PromptTicker::~PromptTicker() { stop(); }

void PromptTicker::stop() {
    {
        // Waits for a request in progress on another thread; later ones find no ticker.
        std::lock_guard guard(relay->mutex);
        relay->ticker = nullptr;
    }
    timer.reset();
}

void PromptTicker::setAccepting(bool value) { accepting.store(value, std::memory_order_release); }

void PromptTicker::request() {
    if (!accepting.load(std::memory_order_acquire)) return;
    // One queued request serves every request made before it is taken up.
    if (requestQueued.exchange(true)) return;
    std::weak_ptr<char> alive = lifeToken;
    queue.async([this, alive] {
        if (alive.expired()) return;
        takeRequest();
    });
}

std::function<void()> PromptTicker::requester() {
    return [relay = relay] {
        std::lock_guard guard(relay->mutex);
        if (relay->ticker) relay->ticker->request();
    };
}

void PromptTicker::takeRequest() {
    requestQueued.store(false);
    if (waiting) return;  // the tick already arranged will see this window too
    const double wait = lastTickAt + spacing - clock.uptime();
    if (wait <= 0) {
        run();
        return;
    }
    waiting = true;
    std::weak_ptr<char> alive = lifeToken;
    timer = queue.after(wait, [this, alive] {
        if (alive.expired()) return;
        waiting = false;
        run();
    });
}

void PromptTicker::run() {
    lastTickAt = clock.uptime();
    runTick();
}

bool PromptTicker::wantsTurn() {
    // A queued request runs before anything queued after this call.
    if (requestQueued.load()) return true;
    if (!waiting || clock.uptime() < lastTickAt + spacing) return false;
    timer.reset();
    waiting = false;
    std::weak_ptr<char> alive = lifeToken;
    queue.async([this, alive] {
        if (alive.expired()) return;
        run();
    });
    return true;
}

}  // namespace ostrel
