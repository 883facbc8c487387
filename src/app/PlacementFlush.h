// Writing remembered placements to disk at once, as the quit sequence needs.
#pragma once

namespace ostrel {

class PlacementFlush {
public:
    virtual ~PlacementFlush() = default;
    // Returns once pending placements are on disk.
    virtual void flushNow() = 0;
};

}  // namespace ostrel
