// A clock that only moves when a test or benchmark moves it.
#pragma once

#include <atomic>

#include "platform/Clock.h"

namespace ostrel {

class ManualClock : public Clock {
public:
    // Uptime starts well past zero, so that "seconds since an event that never happened"
    // computed from a zero time stamp is large, as on a machine that has been up a while.
    explicit ManualClock(double uptime = 1000.0, double wallClock = 1'700'000'000.0)
        : _uptime(uptime), _wallClock(wallClock) {}

    double uptime() override { return _uptime.load(); }
    double wallClock() override { return _wallClock.load(); }

    // Moves uptime and wall time forward together. A negative step is ignored: uptime never
    // goes backward.
    void advance(double seconds) {
        if (!(seconds > 0)) return;
        _uptime.store(_uptime.load() + seconds);
        _wallClock.store(_wallClock.load() + seconds);
    }
    void setUptime(double seconds) { _uptime.store(seconds); }
    void setWallClock(double secondsSince1970) { _wallClock.store(secondsSince1970); }

private:
    std::atomic<double> _uptime;
    std::atomic<double> _wallClock;
};

}  // namespace ostrel
