// Background update checks and immediate installation.
#include "app/UpdaterController.h"

namespace ostrel {

// Registers itself as the framework's delegate, then polls for updates from a repeating timer. A
// tick that runs after destruction finds the token expired and does nothing.
UpdaterController::UpdaterController(UpdateFramework& framework, SerialQueue& mainQueue)
    : framework(framework) {
    framework.startUpdater(*this);
    std::weak_ptr<char> alive = lifeToken;
    timer = mainQueue.repeating(checkInterval, checkInterval, [this, alive] {
        if (alive.lock()) this->framework.checkForUpdatesInBackground();
    });
}

UpdaterController::~UpdaterController() = default;

bool UpdaterController::willInstallUpdateOnQuit(std::function<void()> installNow) {
    // An empty callback is skipped.
    if (installNow) installNow();
    return true;
}

}  // namespace ostrel
