// What the application shell asks of the maximize engine at launch, on display changes and at
// quit. The wiring forwards it to the engine; tests record it.
#pragma once

#include <cstdint>

namespace ostrel {

class EngineLifecycle {
public:
    virtual ~EngineLifecycle() = default;
    virtual void loadPrefs() = 0;
    virtual void start() = 0;
    virtual void noteDisplayConfigChange() = 0;
    virtual std::int64_t windowsMaximizedCount() = 0;
    virtual std::int64_t cannotFillCount() = 0;
};

}  // namespace ostrel
