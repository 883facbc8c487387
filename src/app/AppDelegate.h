// The application delegate: wires every part together at launch in a fixed order, and at quit
// reports the session's totals, writes pending placements and sends the queued usage events.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "access/DragMonitor.h"
#include "app/EngineLifecycle.h"
#include "app/PlacementFlush.h"
#include "app/StatusController.h"
#include "app/UpdaterController.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/DiagnosticLog.h"
#include "geometry/ScreenCache.h"
#include "platform/Application.h"
#include "platform/DisplayProvider.h"
#include "platform/SerialQueue.h"
#include "platform/UpdateFramework.h"
#include "platform/WindowAccess.h"
#include "session/LoginItem.h"
#include "session/Permissions.h"

namespace ostrel {

// References only: the caller owns every collaborator and keeps it alive longer than the delegate.
struct AppDelegateCollaborators {
    Application& application;
    WindowAccess& windowAccess;
    DiagnosticLog& diag;
    ScreenCache& screens;
    DisplayProvider& displays;
    DragMonitor& dragMonitor;
    LoginItem& loginItem;
    EngineLifecycle& engine;
    PlacementFlush& placements;
    Analytics& analytics;
    Permissions& permissions;
    UpdateFramework& updateFramework;
    SerialQueue& mainQueue;
    // Builds the status item controller (the tray icon and its menu); the delegate owns what
    // it returns for the rest of the run.
    std::function<std::unique_ptr<StatusController>()> makeStatusController;
};

class AppDelegate {
public:
    explicit AppDelegate(AppDelegateCollaborators collaborators);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Once, on the main thread, when the event loop has started.
    void applicationDidFinishLaunching();

    bool hasStatusController() const { return statusController != nullptr; }
    bool hasUpdater() const { return updater != nullptr; }

    // "screen[0] frame=(0.0, 0.0, 1440.0, 900.0) visible=(0.0, 0.0, 1440.0, 875.0) scale=2.0"
    static std::string screenLine(std::size_t index, const ScreenInfo& screen);
    // "(x, y, width, height)", each number as decimal() writes it.
    static std::string rectText(const Rect& rect);
    // The shortest text that reads back as the same number, with at least one fractional digit.
    static std::string decimal(double value);

private:
    void willTerminate();

    AppDelegateCollaborators c;
    std::unique_ptr<StatusController> statusController;
    std::unique_ptr<UpdaterController> updater;
    // Observers hold this weakly and do nothing once the delegate is gone.
    std::shared_ptr<char> lifeToken = std::make_shared<char>();
};

}  // namespace ostrel
