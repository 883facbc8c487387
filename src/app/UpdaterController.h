// Keeps the program up to date through the update framework: a background check every two
// minutes and an immediate install of a downloaded update.
#pragma once

#include <functional>
#include <memory>

#include "platform/SerialQueue.h"
#include "platform/UpdateFramework.h"

namespace ostrel {

class UpdaterController : public UpdateFrameworkDelegate {
public:
    static constexpr double checkInterval = 120.0;

    // Starts the framework's updater with this object as its delegate and schedules the check
    // timer on `mainQueue` (first check `checkInterval` seconds from now). Build it on the main thread.
    UpdaterController(UpdateFramework& framework, SerialQueue& mainQueue);
    ~UpdaterController() override;
    UpdaterController(const UpdaterController&) = delete;
    UpdaterController& operator=(const UpdaterController&) = delete;

    // Installs at once instead of at the next quit; always true.
    bool willInstallUpdateOnQuit(std::function<void()> installNow) override;

private:
    UpdateFramework& framework;
    std::shared_ptr<char> lifeToken = std::make_shared<char>();
    std::unique_ptr<TimerHandle> timer;
};

}  // namespace ostrel
