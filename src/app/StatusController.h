// The tray icon and its menu as the delegate sees them: built once at launch, after the engine
// has loaded its settings and before it starts, then owned by the delegate for the rest of the
// run. What the tray does is its own business; the delegate only decides when it exists.
#pragma once

namespace ostrel {

class StatusController {
public:
    StatusController() = default;
    virtual ~StatusController() = default;
    StatusController(const StatusController&) = delete;
    StatusController& operator=(const StatusController&) = delete;
};

}  // namespace ostrel
