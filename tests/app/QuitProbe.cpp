// A small program for the quit tests: the real application object, main queue, signal watcher
// and placement store around the delegate (its other collaborators are fakes). Once launched it
// puts one placement, prints "ready", and runs until something ends it. The placement folder
// comes from OSTREL_PROBE_DIR.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "access/DragMonitor.h"
#include "app/AppDelegate.h"
#include "app/AppFakes.h"
#include "app/PlacementStoreFlush.h"
#include "placement/PlacementStore.h"
#include "platform/linux/AsioSerialQueue.h"
#include "platform/linux/SignalWatcher.h"
#include "platform/linux/SteadyClock.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMainQueue.h"
#include "support/MemoryDefaults.h"

using namespace ostrel;
using namespace ostrel::test;

int main(int argc, char** argv) {
    const char* folder = std::getenv("OSTREL_PROBE_DIR");
    if (!folder) {
        std::cerr << "quit_probe: OSTREL_PROBE_DIR is not set\n";
        return 2;
    }
    Journal journal;
    SteadyClock clock;
    AsioSerialQueue placementQueue("probe.placements");
    PlacementStore store(folder, placementQueue);

    QtApplication application(argc, argv);
    QtMainQueue mainQueue;
    SignalWatcher signals(mainQueue, [&application](int) { application.terminate(); });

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
    PlacementStoreFlush placements{store};
    JournalHttp http{journal};
    FakeSystemInfo system;
    Analytics analytics{{"REPLACE-ME", "", "", ""}, http, system, clock, mainQueue};
    FakeTrust trust{journal};
    trust.trusted = true;
    FakeWorkspace workspace;
    Permissions permissions{trust, workspace};
    FakeUpdateFramework updates{journal};

    AppDelegate delegate(AppDelegateCollaborators{application, windowAccess, diag, screens, displays, dragMonitor,
                                                  loginItem, engine, placements, analytics, permissions, updates,
                                                  mainQueue, nullptr});
    application.addWillTerminateObserver([] { std::cout << "terminating" << std::endl; });
    mainQueue.async([&] {
        delegate.applicationDidFinishLaunching();
        store.loadIfNeeded();
        // The store writes 2 seconds after a change; only the quit's flush gets this one out in time.
        store.put("sig|com.example.editor|notes", PlacementRecord("UUID-1", RelFrame{0.1, 0.2, 0.5, 0.6}, 100.0));
        std::cout << "ready" << std::endl;
    });
    const int status = application.run();
    std::cout << "loop ended" << std::endl;
    return status;
}
