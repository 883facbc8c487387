// The X11 desktop as the program's wiring sees it: the six platform interfaces over three X
// connections (windows for the engine queue, displays and trust for the main thread, input on
// a reader thread of its own), plus the two notifications the wiring connects.
//
// Wiring, in src/wiring/main.cpp:
//   X11Desktop desktop(mainQueue);                        // $DISPLAY; or X11Desktop(mainQueue, ":1")
//   (a fourth argument takes the X errors worth telling: X11Desktop(mainQueue, {}, help, log))
//   if (!desktop.isConnected()) ...                       // no X server: run untrusted
//   desktop.setConnectionLostHandler([&] { app.terminate(); });       // main thread, once
//   desktop.setClientListGrewHandler([&] { engine.requestNewWindowTick(); });  // reader thread
//   EngineCollaborators{desktop.windowAccess(), desktop.workspace(), ..., desktop.windowList(), ...}
//   ScreenCache screens(desktop.displays());  DragMonitor drag(desktop.input(), clock);
//   Permissions permissions(desktop.trust(), desktop.workspace());
// The object must outlive everything that holds one of its interfaces, and the main queue must
// outlive it. Destroy it on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/SerialQueue.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/x11/UrlOpener.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11Windows.h"

namespace ostrel {

class X11Desktop {
public:
    // The text the trust item opens when no help location is given.
    static constexpr const char* defaultHelpLocation = "file:///usr/share/doc/ostrel/README.md";

    // X errors of the engine's connection other than a window's going are told to `errors`.
    explicit X11Desktop(SerialQueue& mainQueue, std::string displayName = {},
                        std::string helpLocation = defaultHelpLocation, XErrorLog errors = {});
    ~X11Desktop();

    // Every connection came up.
    bool isConnected() const;

    // Whether an X server answers at `displayName` ($DISPLAY when empty). Opens and closes a
    // connection of its own; for the process entry to tell "no X session" before the toolkit starts.
    static bool displayReachable(const std::string& displayName = {});

    WindowAccess& windowAccess() { return *windows; }
    Workspace& workspace() { return *windows; }
    WindowList& windowList() { return *windows; }
    DisplayProvider& displays() { return *screens; }
    Trust& trust() { return *screens; }
    InputEvents& input() { return *inputs; }

    // Called once, on the main thread, when the X server goes away.
    void setConnectionLostHandler(std::function<void()> handler) {
        screens->setConnectionLostHandler(std::move(handler));
    }
    // Called on a reader thread whenever the window manager's client list gains a window; it
    // must only post work (for example ask the engine queue for a tick) and return.
    void setClientListGrewHandler(std::function<void()> handler) {
        screens->setClientListGrewHandler(std::move(handler));
    }

    // Requests and round trips of the engine's connection (the one every tick uses).
    X11Counters& windowCounters() { return windows->counters(); }
    // A round trip on the engine's connection: every request it sent before has been handled by
    // the server. Any thread; blocks until the server answers.
    void windowServerRoundTrip() { windows->roundTrip(); }

private:
    DesktopEntries entries;
    UrlOpener opener;
    ManagerConduct conduct;  // what the windows' writer and the trust check learn of the manager
    std::unique_ptr<X11Windows> windows;
    std::unique_ptr<X11Displays> screens;
    std::unique_ptr<X11Input> inputs;
};

}  // namespace ostrel
