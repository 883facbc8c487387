// Building the three connections in order, and taking them down in reverse.
#include "platform/x11/X11Desktop.h"

#include <xcb/xcb.h>

#include <utility>

namespace ostrel {

// Brings up the desktop's three X connections and takes them down again. The constructor hands
// windows the entries, opener and conduct members, which must therefore be declared before it;
// conduct is also given to screens. displayReachable stands apart and needs no object.
X11Desktop::X11Desktop(SerialQueue& mainQueue, std::string displayName, std::string helpLocation,
                       XErrorLog errors)
    : entries(DesktopEntries::applicationDirsFromEnvironment()),
      windows(std::make_unique<X11Windows>(displayName, entries, opener, conduct, std::move(errors))),
      screens(std::make_unique<X11Displays>(mainQueue, displayName, std::move(helpLocation), conduct)),
      inputs(std::make_unique<X11Input>(mainQueue, displayName)) {}

X11Desktop::~X11Desktop() {
    inputs.reset();
    screens.reset();
    windows.reset();
}

bool X11Desktop::isConnected() const {
    return windows->isConnected() && screens->isConnected() && inputs->isAvailable();
}

bool X11Desktop::displayReachable(const std::string& displayName) {
    // xcb returns an object even for a failed connection, and it has to be freed too, so the
    // disconnect does not depend on the error.
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    const bool reachable = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr) xcb_disconnect(connection);
    return reachable;
}

}  // namespace ostrel
