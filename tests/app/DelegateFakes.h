// The application delegate's collaborators that are fakes wherever the delegate is tested, each
// recording into one journal; the clock is the caller's choice (manual in unit tests, steady in
// the quit probe).
#pragma once

#include "access/DragMonitor.h"
#include "app/AppFakes.h"
#include "geometry/ScreenCache.h"
#include "session/LoginItem.h"
#include "session/Permissions.h"
#include "support/MemoryDefaults.h"

namespace ostrel::test {

template <class ClockType>
struct DelegateFakes {
    Journal journal;
    ClockType clock;
    JournalWindowAccess windowAccess{journal};
    JournalLog diag{journal};
    FakeDisplays displays{journal};
    ScreenCache screens{displays};
    FakeInput input{journal};
    DragMonitor dragMonitor{input, clock};
    FakeLoginService loginService{journal};
    MemoryDefaults defaults;
    FakeSystemLog systemLog;
    LoginItem loginItem{loginService, defaults, systemLog};
    FakeEngine engine{journal};
    JournalHttp http{journal};
    FakeSystemInfo system;
    FakeTrust trust{journal};
    FakeWorkspace workspace;
    Permissions permissions{trust, workspace};
    FakeUpdateFramework updates{journal};
};

}  // namespace ostrel::test
