// Starting the program at login: on by default from the first launch of an installed program,
// switchable from the menu.
#pragma once

#include "platform/LoginItemService.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotifier.h"

namespace ostrel {

class LoginItem {
public:
    // Set once the launch-at-login default has been applied; never cleared.
    static constexpr const char* didApplyDefaultKey = "didApplyLoginItemDefault";

    // The title and text of the notice shown when the first launch switched it on.
    static constexpr const char* noticeTitle = "Ostrel starts at login";
    static constexpr const char* noticeBody =
        "Ostrel will start by itself when you log in. To stop that, untick \"Launch at Login\" in "
        "its tray menu.";

    LoginItem(LoginItemService& service, UserDefaults& defaults, SystemLog& systemLog);
    // `defaultOn`: whether the first launch switches it on (only for an installed program, so
    // that a copy in a build tree or a temporary folder leaves no entry behind). `notifier`, when
    // given, tells the user once that the first launch switched it on and where to turn it off.
    LoginItem(LoginItemService& service, UserDefaults& defaults, SystemLog& systemLog, bool defaultOn,
              UserNotifier* notifier);

    // Only the enabled status counts as on.
    bool isEnabled();
    // On: registers (again, if already enabled). Off: unregisters when enabled. A failure goes
    // to the system log as "Ostrel: login-item register failed: <error>" (or "unregister") and
    // gives false.
    bool setEnabled(bool on);
    bool toggle();
    // At launch: the first time, records that the default was applied and registers when it is on
    // by default, telling the user when that worked; later, renews the registration only while
    // it is enabled, so a user who switched it off keeps it off.
    void configureAtLaunch();

private:
    void reportFailure(const char* operation, const std::string& errorText);

    LoginItemService& service;
    UserDefaults& defaults;
    SystemLog& systemLog;
    bool defaultOn = true;
    UserNotifier* notifier = nullptr;
};

}  // namespace ostrel
