// The login item's one-time default, switching it, and failures in the system log; the
// permission wrapper.
#include <gtest/gtest.h>

#include "app/AppFakes.h"
#include "session/LoginItem.h"
#include "session/Permissions.h"
#include "support/MemoryDefaults.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The tests drive a LoginItem over fakes and read back what it did: the service counts calls and
// returns prepared results, the defaults hold the one-time flag, and the system log collects
// failures. configureAtLaunch registers when the flag is missing and sets it; once the flag is
// there, it registers again only if the item is enabled. The item refers to the other members, so
// it is declared last. The tests further down that need other constructor arguments build their
// own objects.
struct LoginItemTest : ::testing::Test {
    Journal journal;
    FakeLoginService service{journal};
    MemoryDefaults defaults;
    FakeSystemLog systemLog;
    LoginItem item{service, defaults, systemLog};
};

TEST_F(LoginItemTest, firstLaunchAppliesTheDefaultOnceEvenWhenRegistrationFails) {
    service.registerResult = {false, "could not create the folder /x/autostart: Permission denied"};
    item.configureAtLaunch();
    // The flag is set although registration failed, and that is what keeps the two later launches
    // from trying again.
    EXPECT_TRUE(defaults.boolForKey("didApplyLoginItemDefault"));
    EXPECT_EQ(service.registers, 1);
    EXPECT_EQ(systemLog.lines,
              (std::vector<std::string>{
                  "Ostrel: login-item register failed: could not create the folder /x/autostart: "
                  "Permission denied"}));
    // The next launches: not enabled, so nothing is tried again.
    item.configureAtLaunch();
    item.configureAtLaunch();
    EXPECT_EQ(service.registers, 1);
    EXPECT_EQ(systemLog.lines.size(), 1u);
}

TEST_F(LoginItemTest, laterLaunchesRenewOnlyAnEnabledItem) {
    struct Case {
        LoginItemStatus status;
        int registers;
    };
    for (const auto& c : {Case{LoginItemStatus::enabled, 1}, Case{LoginItemStatus::notRegistered, 0},
                          Case{LoginItemStatus::requiresApproval, 0}, Case{LoginItemStatus::notFound, 0}}) {
        // Without the flag, the first row would take the first-launch path instead of testing the
        // renewal.
        defaults.setBool("didApplyLoginItemDefault", true);
        service.current = c.status;
        // The fake keeps counting across rows, so the count is cleared to measure this launch
        // alone.
        service.registers = 0;
        item.configureAtLaunch();
        EXPECT_EQ(service.registers, c.registers) << static_cast<int>(c.status);
    }
    EXPECT_TRUE(systemLog.lines.empty());
}

TEST_F(LoginItemTest, firstLaunchRegistersAndEnables) {
    item.configureAtLaunch();
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(defaults.setCount("didApplyLoginItemDefault"), 1u);
}

TEST_F(LoginItemTest, switchingOffOnlyUnregistersAnEnabledItem) {
    for (auto status :
         {LoginItemStatus::notRegistered, LoginItemStatus::requiresApproval, LoginItemStatus::notFound}) {
        service.current = status;
        service.statusReads = 0;
        // Switching off something that is not enabled counts as success, so the answer is true
        // without an unregister call.
        EXPECT_TRUE(item.setEnabled(false));
        EXPECT_EQ(service.unregisters, 0);
        EXPECT_EQ(service.statusReads, 1) << "no platform call but reading the status";
    }
    service.current = LoginItemStatus::enabled;
    // Only an enabled item gets as far as unregistering, so the prepared failure shows up here as
    // false and one log line.
    service.unregisterResult = {false, "Permission denied"};
    EXPECT_FALSE(item.setEnabled(false));
    EXPECT_EQ(systemLog.lines,
              std::vector<std::string>{"Ostrel: login-item unregister failed: Permission denied"});
}

TEST_F(LoginItemTest, toggleTreatsEveryStatusButEnabledAsOff) {
    service.current = LoginItemStatus::requiresApproval;
    // The result says whether the switch worked, not the new state: the first toggle registers,
    // the second unregisters and also returns true though the item is then off, and the third
    // returns false because registering fails.
    EXPECT_TRUE(item.toggle());
    EXPECT_EQ(service.registers, 1);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(item.toggle());
    EXPECT_EQ(service.unregisters, 1);
    EXPECT_FALSE(item.isEnabled());
    service.registerResult = {false, "boom"};
    EXPECT_FALSE(item.toggle());
    EXPECT_EQ(systemLog.lines, std::vector<std::string>{"Ostrel: login-item register failed: boom"});
}

TEST_F(LoginItemTest, registeringAgainWhileEnabledIsAttempted) {
    service.current = LoginItemStatus::enabled;
    // Switching on has no shortcut like the one for switching off: register is called even when
    // the status is already enabled.
    EXPECT_TRUE(item.setEnabled(true));
    EXPECT_EQ(service.registers, 1);
}

TEST(PermissionsTest, asksTheTrustAndOpensItsLocation) {
    Journal journal;
    FakeTrust trust{journal};
    FakeWorkspace workspace;
    Permissions permissions(trust, workspace);
    EXPECT_FALSE(permissions.isTrusted());
    trust.trusted = true;
    // Goes through the prompt call even though trust is already granted, hence the second journal
    // entry.
    EXPECT_TRUE(permissions.requestTrust());
    EXPECT_EQ(journal.all(), (std::vector<std::string>{"trust check", "trust prompt"}));
    permissions.openSettings();
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://example.test/help/trust"});
    trust.location = "";
    permissions.openSettings();
    EXPECT_EQ(workspace.opened.size(), 1u) << "no location, nothing opened";
}

}  // namespace

namespace {

struct RecordingNotifier : UserNotifier {
    void notify(const std::string& title, const std::string& body) override {
        notices.push_back(title + ": " + body);
    }
    std::vector<std::string> notices;
};

TEST(LoginItemDefaultTest, onlyAnInstalledProgramIsSwitchedOnAndTheUserIsToldOnce) {
    Journal journal;
    FakeLoginService service{journal};
    MemoryDefaults defaults;
    FakeSystemLog systemLog;
    RecordingNotifier notifier;

    // A copy in a build tree: no entry, and the default is left for an installed launch.
    LoginItem notInstalled{service, defaults, systemLog, false, &notifier};
    notInstalled.configureAtLaunch();
    EXPECT_EQ(service.registers, 0);
    // Checks that the key is absent, not merely false, so the installed item below, which shares
    // these defaults, still gets its first launch.
    EXPECT_FALSE(defaults.hasValue(LoginItem::didApplyDefaultKey));
    EXPECT_TRUE(notifier.notices.empty());

    LoginItem installed{service, defaults, systemLog, true, &notifier};
    installed.configureAtLaunch();
    // The flag is now set, so this launch takes the later-launch path and must not add a second
    // notice.
    installed.configureAtLaunch();
    EXPECT_TRUE(installed.isEnabled());
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_NE(notifier.notices.front().find("Launch at Login"), std::string::npos);

    // A failed registration is not announced.
    MemoryDefaults fresh;
    FakeLoginService failing{journal};
    failing.registerResult = {false, "Permission denied"};
    RecordingNotifier silent;
    // Needs the fresh defaults: with the flag already set in the earlier ones, registration would
    // not be tried and the missing notice would prove nothing.
    LoginItem refused{failing, fresh, systemLog, true, &silent};
    refused.configureAtLaunch();
    EXPECT_TRUE(silent.notices.empty());
}

}  // namespace
