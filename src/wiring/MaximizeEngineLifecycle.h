// EngineLifecycle over the real MaximizeEngine: each call forwards unchanged.
#pragma once

#include "app/EngineLifecycle.h"
#include "engine/MaximizeEngine.h"

namespace ostrel {

// Lets code written against EngineLifecycle drive a MaximizeEngine that it holds by reference, so
// the engine must outlive this object. Both counts are read from the engine at the moment of the
// call; nothing is cached here.
class MaximizeEngineLifecycle : public EngineLifecycle {
public:
    explicit MaximizeEngineLifecycle(MaximizeEngine& engine) : engine(engine) {}

    void loadPrefs() override { engine.loadPrefs(); }
    void start() override { engine.start(); }
    void noteDisplayConfigChange() override { engine.noteDisplayConfigChange(); }
    std::int64_t windowsMaximizedCount() override { return engine.windowsMaximizedCount(); }
    std::int64_t cannotFillCount() override { return engine.cannotFillCount(); }

private:
    MaximizeEngine& engine;
};

}  // namespace ostrel
