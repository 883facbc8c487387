// Notifications through the desktop's notification server, or the tray icon's message.
#pragma once

#include <functional>
#include <string>

#include "platform/UserNotifier.h"

namespace ostrel {

// Sends org.freedesktop.Notifications.Notify on the session bus when a server owns that name;
// otherwise hands the message to `fallback` (the tray icon's own message). The message goes
// out from the event loop, after whatever launch step asked for it, so that the tray exists by
// then. Main thread only; needs a QApplication.
class QtDesktopNotifier : public UserNotifier {
public:
    using Fallback = std::function<void(const std::string& title, const std::string& body)>;
    explicit QtDesktopNotifier(Fallback fallback);

    void notify(const std::string& title, const std::string& body) override;

    // Whether a notification server is on the session bus now.
    static bool serverAvailable();
    // Sends the message to the server; false when there is none or it refused.
    static bool sendToServer(const std::string& title, const std::string& body);

private:
    Fallback fallback;
};

}  // namespace ostrel
