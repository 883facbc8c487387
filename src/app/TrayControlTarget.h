// The control commands carried out by the tray menu's own commands.
#pragma once

#include <functional>
#include <string>

#include "app/ControlCommands.h"

namespace ostrel {

class MaximizeEngine;
class Permissions;
class StatusItemController;

// pause and resume are the menu's togglePause, maximizeAll the menu's maximizeAll, each with
// the usage event the menu sends. `tray` returns the tray controller, or null while it does not
// exist; commands then change nothing, so the control server should listen only once launch
// has built the controller. Main thread only.
class TrayControlTarget : public ControlTarget {
public:
    // `logPath` is the diagnostic log in use; `settingsNotSaved` says why the settings are not
    // on disk (empty when they are).
    TrayControlTarget(std::function<StatusItemController*()> tray, MaximizeEngine& engine,
                      Permissions& permissions, std::string logPath = {},
                      std::function<std::string()> settingsNotSaved = {});

    void pause() override;
    void resume() override;
    void maximizeAll() override;
    StatusReport status() override;

private:
    std::function<StatusItemController*()> tray;
    MaximizeEngine& engine;
    Permissions& permissions;
    std::string logPath;
    std::function<std::string()> settingsNotSaved;
};

}  // namespace ostrel
