// Starting the program at login.
#include "app/LoginItem.h"

namespace ostrel {

// Switches the login item through the platform service and asks that service for the current state
// each time, keeping no copy. Both the menu switch and the launch step end in setEnabled, which
// logs failures. The stored flag records that the default was tried, not that the item is enabled.
LoginItem::LoginItem(LoginItemService& service, UserDefaults& defaults, SystemLog& systemLog)
    : service(service), defaults(defaults), systemLog(systemLog) {}

bool LoginItem::isEnabled() { return service.status() == LoginItemStatus::enabled; }

bool LoginItem::setEnabled(bool on) {
    if (on) {
        const auto result = service.registerItem();
        if (result.ok) return true;
        reportFailure("register", result.errorText);
        return false;
    }
    // Switching off what is not enabled succeeds without a call to the service.
    if (!isEnabled()) return true;
    const auto result = service.unregisterItem();
    if (result.ok) return true;
    reportFailure("unregister", result.errorText);
    return false;
}

// Returns whether the switch succeeded, not the new state.
bool LoginItem::toggle() { return setEnabled(!isEnabled()); }

void LoginItem::configureAtLaunch() {
    if (defaults.boolForKey(didApplyDefaultKey)) {
        if (isEnabled()) setEnabled(true);
        return;
    }
    // Recorded before trying, so the default is applied once whether or not it succeeds.
    defaults.setBool(didApplyDefaultKey, true);
    setEnabled(true);
}

void LoginItem::reportFailure(const char* operation, const std::string& errorText) {
    systemLog.log(std::string("Ostrel: login-item ") + operation + " failed: " + errorText);
}

}  // namespace ostrel
