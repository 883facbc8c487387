// The application object over QApplication: the main event loop, quitting, and the
// will-terminate observers.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Application.h"

class QApplication;

namespace ostrel {

// The program has no windows, so closing the last one never quits it. However the loop ends
// (terminate(), QCoreApplication::quit(), the session manager, or Qt ending the process because
// the X connection was lost), the will-terminate observers run exactly once, on the main
// thread, before it ends. One instance per process, built on the main thread.
class QtApplication : public Application {
public:
    // `argc` and `argv` must outlive the object (they are main's).
    QtApplication(int& argc, char** argv);
    ~QtApplication() override;
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    // Linux desktops have no Dock or application menu to hide: nothing to do.
    void setActivationPolicy(AppActivationPolicy policy) override;
    // The desktop entry id the program's own windows announce (the class of WM_CLASS, and the
    // desktop file name where the toolkit sets one), so that they are known as this program's
    // wherever it runs from. Call it before any window exists.
    void setDesktopEntryId(const std::string& id);
    int run() override;
    // From any thread. Runs the observers on the main thread, then ends the loop; a call before
    // run() makes run() return at once.
    void terminate() override;
    void addWillTerminateObserver(std::function<void()> observer) override;

    QApplication& qtApplication() { return *app; }

    // Runs the observers if they have not run; main thread only. Public for the exit hook.
    void runWillTerminateObservers();

private:
    std::unique_ptr<QApplication> app;
    std::vector<std::function<void()>> observers;
    std::thread::id mainThread;
    bool observersRan = false;
    bool quitRequested = false;
    bool running = false;
};

}  // namespace ostrel
