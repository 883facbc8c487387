// Starting the program at login.
#include "session/LoginItem.h"

namespace ostrel {

LoginItem::LoginItem(LoginItemService& service, UserDefaults& defaults, SystemLog& systemLog)
    : service(service), defaults(defaults), systemLog(systemLog) {}

LoginItem::LoginItem(LoginItemService& service, UserDefaults& defaults, SystemLog& systemLog, bool defaultOn,
                     UserNotifier* notifier)
    : service(service), defaults(defaults), systemLog(systemLog), defaultOn(defaultOn), notifier(notifier) {}

bool LoginItem::isEnabled() { return service.status() == LoginItemStatus::enabled; }

bool LoginItem::setEnabled(bool on) {
    if (on) {
        const auto result = service.registerItem();
        if (result.ok) return true;
        reportFailure("register", result.errorText);
        return false;
    }
    if (!isEnabled()) return true;
    const auto result = service.unregisterItem();
    if (result.ok) return true;
    reportFailure("unregister", result.errorText);
    return false;
}

bool LoginItem::toggle() { return setEnabled(!isEnabled()); }

void LoginItem::configureAtLaunch() {
    if (defaults.boolValue(didApplyDefaultKey).value_or(false)) {
        if (isEnabled()) setEnabled(true);
        return;
    }
    // A copy that is not installed leaves the default to the first launch of an installed one.
    if (!defaultOn) return;
    // Recorded before trying, so the default is applied once whether or not it succeeds.
    defaults.setBool(didApplyDefaultKey, true);
    if (setEnabled(true) && notifier) notifier->notify(noticeTitle, noticeBody);
}

void LoginItem::reportFailure(const char* operation, const std::string& errorText) {
    systemLog.log(std::string("Ostrel: login-item ") + operation + " failed: " + errorText);
}

}  // namespace ostrel
