// The real clocks: monotonic uptime and the wall clock.
#pragma once

#include "platform/Clock.h"

namespace ostrel {

class SteadyClock : public Clock {
public:
    // Seconds of CLOCK_MONOTONIC (time since boot, not counting suspend).
    double uptime() override;
    // Seconds since 1970-01-01 00:00 UTC (CLOCK_REALTIME).
    double wallClock() override;
};

}  // namespace ostrel
