// A one-off message to the user outside the tray menu.
#pragma once

#include <string>

namespace ostrel {

class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    // Shows the message once, as the desktop shows notifications; returns at once. Delivery is
    // best effort: a desktop without any way to show it drops it.
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace ostrel
