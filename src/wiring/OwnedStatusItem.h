// The tray controller as the delegate owns it. The controller itself stays shared so that the
// control commands, which hold it weakly, find nothing once the delegate has let it go.
#pragma once

#include <memory>
#include <utility>

#include "app/StatusController.h"
#include "menubar/StatusItemController.h"

namespace ostrel {

class OwnedStatusItem final : public StatusController {
public:
    explicit OwnedStatusItem(std::shared_ptr<StatusItemController> controller)
        : controller(std::move(controller)) {}

private:
    std::shared_ptr<StatusItemController> controller;
};

}  // namespace ostrel
