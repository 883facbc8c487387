// The control commands carried out by the tray menu's own commands.
#include "app/TrayControlTarget.h"

#include "app/Permissions.h"
#include "engine/MaximizeEngine.h"
#include "menubar/StatusItemController.h"

namespace ostrel {

// Bridges control commands to the tray controller and gathers a status report from the engine and
// the permissions. Each command asks the callback for the controller anew, so it may appear or go
// away between calls. A status request does not go through the controller, so it is answered even
// while there is none.
TrayControlTarget::TrayControlTarget(std::function<StatusItemController*()> tray, MaximizeEngine& engine,
                                     Permissions& permissions, std::string logPath,
                                     std::function<std::string()> settingsNotSaved)
    : tray(std::move(tray)),
      engine(engine),
      permissions(permissions),
      logPath(std::move(logPath)),
      settingsNotSaved(std::move(settingsNotSaved)) {}

void TrayControlTarget::pause() {
    // The command behind this is a toggle, so without the paused check a second pause would resume
    // the engine.
    if (auto* controller = tray(); controller && !engine.paused()) controller->togglePause();
}

void TrayControlTarget::resume() {
    if (auto* controller = tray(); controller && engine.paused()) controller->togglePause();
}

void TrayControlTarget::maximizeAll() {
    if (auto* controller = tray()) controller->maximizeAll();
}

StatusReport TrayControlTarget::status() {
    return {permissions.isTrusted(),
            engine.paused(),
            engine.windowsMaximizedCount(),
            engine.cannotFillCount(),
            permissions.tilingManager(),
            logPath,
            settingsNotSaved ? settingsNotSaved() : std::string()};
}

}  // namespace ostrel
