// A maximize engine in an EngineWorld with one display, built on first use, and shortcuts to
// its ticks and window states for the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/EngineTestAccess.h"
#include "engine/EngineWorld.h"
#include "engine/MaximizeEngine.h"

namespace ostrel {

class EngineFixture : public ::testing::Test, protected EngineWorld {
protected:
    static constexpr const char* selfID = "com.kelvane.ostrel";

    // One 1440×900 display with a 25-point menu bar and uuid "DISPLAY-A".
    EngineFixture() {
        SimDisplay d = SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25);
        d.uuid = "DISPLAY-A";
        desk.addDisplay(d);
        screens.refresh();
    }

    // Built on first use, so that a test can prepare the defaults and the desktop first.
    MaximizeEngine& engine() {
        if (!engineObject) {
            engineObject = std::make_unique<MaximizeEngine>(collaborators(selfID));
        }
        return *engineObject;
    }
    void destroyEngine() { engineObject.reset(); }

    std::shared_ptr<ManagedState> stateOf(SimWindowId w) {
        return EngineTestAccess::state(engine(), desk.element(w));
    }
    std::size_t stateCount() { return EngineTestAccess::states(engine()).size(); }
    void tick(bool force = false) { engine().tickNow(force); }

    std::int32_t addApp(const std::string& bid, ActivationPolicy policy = ActivationPolicy::regular) {
        return desk.addApp(SimApp{.bundleID = bid, .name = bid, .policy = policy});
    }

    std::unique_ptr<MaximizeEngine> engineObject;
};

}  // namespace ostrel
