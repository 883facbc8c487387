// Starting the program at login: on by default from the first launch, switchable from the menu.
#pragma once

#include "platform/LoginItemService.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

namespace ostrel {

class LoginItem {
public:
    // Set once the launch-at-login default has been applied; never cleared.
    static constexpr const char* didApplyDefaultKey = "didApplyLoginItemDefault";

    LoginItem(LoginItemService& service, UserDefaults& defaults, SystemLog& systemLog);

    // Only the enabled status counts as on.
    bool isEnabled();
    // On: registers (again, if already enabled). Off: unregisters when enabled. A failure goes
    // to the system log as "Ostrel: login-item register failed: <error>" (or "unregister") and
    // gives false.
    bool setEnabled(bool on);
    bool toggle();
    // At launch: the first time, records that the default was applied and registers; later,
    // renews the registration only while it is enabled, so a user who switched it off keeps it off.
    void configureAtLaunch();

private:
    void reportFailure(const char* operation, const std::string& errorText);

    LoginItemService& service;
    UserDefaults& defaults;
    SystemLog& systemLog;
};

}  // namespace ostrel
