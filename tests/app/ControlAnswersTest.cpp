// What pause, resume and status answer when the settings cannot be saved.
#include <gtest/gtest.h>

#include <sstream>

#include "app/ControlCommands.h"

namespace ostrel {
namespace {

struct UnsavableTarget : ControlTarget {
    StatusReport report;
    std::string writeError;
    void pause() override { report.paused = true; }
    void resume() override { report.paused = false; }
    void maximizeAll() override {}
    StatusReport status() override {
        auto r = report;
        r.logPath = "/run/user/1000/ostrel/ostrel-diag.log";
        r.settingsNotSaved = writeError;
        return r;
    }
    void quit() override {}
    SettingValue setting(const SettingInfo&) override { return false; }
    std::string changeSetting(const SettingInfo&, const SettingValue&) override { return {}; }
    std::vector<WindowLine> windows() override { return {}; }
    bool openPreferences() override { return false; }
    void sync(std::function<void()> done) override { done(); }
};

TEST(ControlAnswers, aChangeThatCannotBeSavedIsAnErrorThatSaysWhy) {
    UnsavableTarget target;
    EXPECT_EQ(handleControlRequest(target, "pause"), "ok\npaused\n");
    EXPECT_EQ(handleControlRequest(target, "resume"), "ok\nresumed\n");

    target.writeError = "could not create /home/u/.config/ostrel/settings.json.tmp: Read-only file system";
    const auto paused = handleControlRequest(target, "pause");
    EXPECT_EQ(
        paused.rfind("error: paused until quit only; the setting could not be saved: could not create", 0),
        0u)
        << paused;
    EXPECT_TRUE(target.report.paused) << "the program is paused all the same";
    const auto resumed = handleControlRequest(target, "resume");
    EXPECT_EQ(resumed.rfind("error: resumed, but only until quit;", 0), 0u) << resumed;

    const auto status = handleControlRequest(target, "status");
    EXPECT_NE(status.find("\nlog: /run/user/1000/ostrel/ostrel-diag.log\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nsettings not saved: could not create"), std::string::npos) << status;
    std::ostringstream out;
    std::ostringstream err;
    const int exitStatus = runControlCommand(
        {"pause"},
        [&](const std::string&) {
            return ControlExchange{ControlExchange::Result::replied, paused, {}};
        },
        out, err);
    EXPECT_EQ(exitStatus, 1) << "a script sees the failure";
    EXPECT_NE(err.str().find("could not be saved"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace ostrel
