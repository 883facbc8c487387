// A framework that finds, downloads and installs new versions of the program.
#pragma once

#include <functional>

namespace ostrel {

class UpdateFrameworkDelegate {
public:
    virtual ~UpdateFrameworkDelegate() = default;
    // The framework offers to install a downloaded update when the program quits; returning
    // true means the delegate took care of the installation.
    virtual bool willInstallUpdateOnQuit(std::function<void()> installNow) = 0;
};

class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    // Creates the standard controller with its updater started, reporting to the delegate.
    virtual void startUpdater(UpdateFrameworkDelegate& delegate) = 0;
    virtual void checkForUpdatesInBackground() = 0;
};

}  // namespace ostrel
