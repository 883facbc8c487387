// The application object: its event loop, termination and the will-terminate notification.
#pragma once

#include <functional>

namespace ostrel {

enum class AppActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

class Application {
public:
    virtual ~Application() = default;
    virtual void setActivationPolicy(AppActivationPolicy policy) = 0;
    // Runs the event loop until terminate(); returns the exit status.
    virtual int run() = 0;
    // Asks the loop to end; will-terminate observers run first, on the main thread.
    virtual void terminate() = 0;
    // Observers run in registration order, once, on the main thread.
    virtual void addWillTerminateObserver(std::function<void()> observer) = 0;
};

}  // namespace ostrel
