// The control commands carried out by the tray menu's own commands.
#pragma once

#include <functional>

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
    TrayControlTarget(std::function<StatusItemController*()> tray, MaximizeEngine& engine,
                      Permissions& permissions);

    void pause() override;
    void resume() override;
    void maximizeAll() override;
    StatusReport status() override;

private:
    std::function<StatusItemController*()> tray;
    MaximizeEngine& engine;
    Permissions& permissions;
};

}  // namespace ostrel
