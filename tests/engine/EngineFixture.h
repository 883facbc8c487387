// A maximize engine on a simulated desktop with a manual clock, manual queues, in-memory
// defaults, a recording log and a placement store in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "access/DragMonitor.h"
#include "engine/EngineTestAccess.h"
#include "engine/MaximizeEngine.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"
#include "platform/sim/SimDesktop.h"
#include "support/MemoryDefaults.h"
#include "support/RecordingEventTracker.h"
#include "support/RecordingLog.h"

namespace ostrel {

class EngineTempDir {
public:
    EngineTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-engine-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~EngineTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    EngineTempDir(const EngineTempDir&) = delete;
    EngineTempDir& operator=(const EngineTempDir&) = delete;
    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

class EngineFixture : public ::testing::Test {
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
            engineObject = std::make_unique<MaximizeEngine>(EngineCollaborators{
                desk, desk, screens, drag, store, defaults, log, tracker, desk, clock, engineQueue, selfID});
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

    ManualClock clock;
    ManualQueue engineQueue{clock};
    ManualQueue storeQueue{clock};
    SimDesktop desk{clock};
    ScreenCache screens{desk};
    DragMonitor drag{desk, clock};
    EngineTempDir dir;
    PlacementStore store{dir.path() / "Ostrel", storeQueue};
    MemoryDefaults defaults;
    RecordingLog log;
    RecordingEventTracker tracker;
    std::unique_ptr<MaximizeEngine> engineObject;
};

}  // namespace ostrel
