// Time sources. Uptime is monotonic and drives every decision; wall time only stamps stored
// records and usage events.
#pragma once

namespace ostrel {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds of monotonic uptime.
    virtual double uptime() = 0;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual double wallClock() = 0;
};

}  // namespace ostrel
