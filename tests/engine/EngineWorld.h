// What a maximize engine under test reaches the world through: a simulated desktop with a manual
// clock and manual queues, in-memory defaults, a recording log and event tracker, and a
// placement store in a temporary directory. A benchmark gives it quiet stand-ins instead.
#pragma once

#include <string>

#include "access/DragMonitor.h"
#include "engine/EngineCollaborators.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"
#include "platform/sim/SimDesktop.h"
#include "support/MemoryDefaults.h"
#include "support/RecordingEventTracker.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"

namespace ostrel {

// The settings, the log and the event tracker a test reads back.
struct RecordingStandIns {
    using Defaults = MemoryDefaults;
    using Log = RecordingLog;
    using Tracker = RecordingEventTracker;
};

// `Desk`: the simulated desktop, or a test's own kind of it; `StandIns`: the types of the
// settings, the log and the event tracker.
template <typename Desk = SimDesktop, typename StandIns = RecordingStandIns>
struct EngineWorldOf {
    // The collaborators of an engine that calls itself `selfID`; the world outlives the engine.
    EngineCollaborators collaborators(const std::string& selfID) {
        return EngineCollaborators{desk.windowAccess(),
                                   desk.workspace(),
                                   screens,
                                   drag,
                                   store,
                                   defaults,
                                   log,
                                   tracker,
                                   desk.windowList(),
                                   clock,
                                   engineQueue,
                                   selfID,
                                   desk.trust()};
    }

    ManualClock clock;
    ManualQueue engineQueue{clock};
    ManualQueue storeQueue{clock};
    Desk desk{clock};
    ScreenCache screens{desk.displays()};
    DragMonitor drag{desk.input(), clock};
    test::TempDir dir;
    PlacementStore store{dir.path() / "Ostrel", storeQueue};
    typename StandIns::Defaults defaults;
    typename StandIns::Log log;
    typename StandIns::Tracker tracker;
};

using EngineWorld = EngineWorldOf<>;

}  // namespace ostrel
