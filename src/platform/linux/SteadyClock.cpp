// Monotonic and wall clocks read through clock_gettime.
#include "platform/linux/SteadyClock.h"

#include <ctime>

namespace ostrel {

namespace {
double readClock(clockid_t id) {
    timespec ts{};
    if (clock_gettime(id, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

double SteadyClock::uptime() { return readClock(CLOCK_MONOTONIC); }

double SteadyClock::wallClock() { return readClock(CLOCK_REALTIME); }

}  // namespace ostrel
