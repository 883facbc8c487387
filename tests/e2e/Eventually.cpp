// Polling with a bound, for every end-to-end wait.
#include "Eventually.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace ostrel::e2e {

// Repeats tick, check and a 20 ms sleep until the check holds or a steady-clock deadline passes,
// and reports a timeout on stderr; the overload with a probe feeds the same loop.
bool eventually(const std::function<bool()>& check, double timeoutSeconds,
                const std::function<std::string()>& describeLast, const std::function<void()>& tick) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        if (tick) tick();
        if (check()) return true;
        // The clock is read only after a failed check, so a timeout of zero still gives one try
        // and a late success still counts.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::cerr << "eventually: not within " << timeoutSeconds << " s";
    if (describeLast) std::cerr << "; last seen: " << describeLast();
    std::cerr << "\n";
    return false;
}

bool eventually(const std::function<bool(std::string&)>& probe, double timeoutSeconds, std::string& lastSeen,
                const std::function<void()>& tick) {
    return eventually([&] { return probe(lastSeen); }, timeoutSeconds, [&] { return lastSeen; }, tick);
}

}  // namespace ostrel::e2e
