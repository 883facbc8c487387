// A small program for the quit tests: the real application object, main queue, signal watcher
// and placement store around the delegate (its other collaborators are fakes). Once launched it
// puts one placement, prints "ready", and runs until something ends it. The placement folder
// comes from OSTREL_PROBE_DIR.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/AppDelegate.h"
#include "app/DelegateFakes.h"
#include "placement/PlacementStore.h"
#include "platform/linux/AsioSerialQueue.h"
#include "platform/linux/SignalWatcher.h"
#include "platform/linux/SteadyClock.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMainQueue.h"
#include "wiring/PlacementStoreFlush.h"

using namespace ostrel;
using namespace ostrel::test;

int main(int argc, char** argv) {
    const char* folder = std::getenv("OSTREL_PROBE_DIR");
    if (!folder) {
        std::cerr << "quit_probe: OSTREL_PROBE_DIR is not set\n";
        return 2;
    }
    AsioSerialQueue placementQueue("probe.placements");
    PlacementStore store(folder, placementQueue);

    QtApplication application(argc, argv);
    QtMainQueue mainQueue;
    SignalWatcher signals(mainQueue, [&application](int) { application.terminate(); });

    DelegateFakes<SteadyClock> fakes;
    fakes.trust.trusted = true;
    PlacementStoreFlush placements{store};
    Analytics analytics{{"REPLACE-ME", "", "", ""}, fakes.http, fakes.system, fakes.clock, mainQueue};

    AppDelegate delegate(AppDelegateCollaborators{application, fakes.windowAccess, fakes.diag, fakes.screens,
                                                  fakes.displays, fakes.dragMonitor, fakes.loginItem,
                                                  fakes.engine, placements, analytics, fakes.permissions,
                                                  fakes.updates, mainQueue, nullptr});
    application.addWillTerminateObserver([] { std::cout << "terminating" << std::endl; });
    mainQueue.async([&] {
        delegate.applicationDidFinishLaunching();
        store.loadIfNeeded();
        // The store writes 2 seconds after a change; only the quit's flush gets this one out in time.
        store.put("sig|com.example.editor|notes",
                  PlacementRecord("UUID-1", RelFrame{0.1, 0.2, 0.5, 0.6}, 100.0));
        std::cout << "ready" << std::endl;
    });
    const int status = application.run();
    std::cout << "loop ended" << std::endl;
    return status;
}
