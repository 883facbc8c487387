// What pause, resume, set and status answer when the settings cannot be saved.
#include <gtest/gtest.h>

#include <sstream>

#include "app/ControlCommands.h"

namespace ostrel {
namespace {

// The tests send request text through handleControlRequest to a fake target, check the answer,
// then pass that answer to runControlCommand to see the exit status and the streams. The target
// applies pauses, resumes and setting changes in memory, whether or not saving works. Only
// writeError decides whether a save counts as failed, and it reaches the answers through status().
// Each test therefore starts with it empty, expects "ok", then fills it and expects errors
// although the state has changed.
struct UnsavableTarget : ControlTarget {
    StatusReport report;
    std::string writeError;
    void pause() override { report.paused = true; }
    void resume() override { report.paused = false; }
    void maximizeAll() override {}
    StatusReport status() override {
        // Filled in on a copy, so report keeps only what pause and resume set. writeError is read
        // at each call, so a test can change it between two requests.
        auto r = report;
        r.logPath = "/run/user/1000/ostrel/ostrel-diag.log";
        r.settingsNotSaved = writeError;
        return r;
    }
    void quit() override {}
    SettingValue setting(const SettingInfo&) override { return false; }
    std::vector<std::string> changes;
    std::string changeSetting(const SettingInfo& setting, const SettingValue& value) override {
        // Records the parsed value formatted again, not the words of the request: "set
        // autoHideIcon yes" is kept as "autoHideIcon=true".
        changes.push_back(std::string(setting.key) + "=" + formatSettingValue(value));
        // Empty even while writeError is set, so the reason in a failed set answer can come only
        // from status().
        return {};
    }
    std::vector<WindowLine> windows() override { return {}; }
    bool openPreferences() override { return false; }
    // Calls done before returning, so the tests need no queue or waiting.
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
            // Hands back the answer obtained above whatever the request, so this part checks only
            // how an error reply becomes an exit status and error text.
            return ControlExchange{ControlExchange::Result::replied, paused, {}};
        },
        out, err);
    EXPECT_EQ(exitStatus, 1) << "a script sees the failure";
    EXPECT_NE(err.str().find("could not be saved"), std::string::npos) << err.str();
}

// A setting changed from the command line is applied all the same, but the answer is an error
// that says it lasts only until quit, and why.
TEST(ControlAnswers, aSetThatCannotBeSavedIsAnErrorThatSaysWhy) {
    UnsavableTarget target;
    EXPECT_EQ(handleControlRequest(target, "set topCenterMode false"), "ok\ntopCenterMode = false\n");

    target.writeError = "could not write /home/u/.config/ostrel/settings.json: No space left on device";
    struct Case {
        const char* request;
        const char* answer;  // how the error begins
    };
    const Case cases[] = {
        {"set autoHideIcon yes",
         "error: autoHideIcon = true until quit only; the setting could not be saved: "},
        {"set unhideDelay 2.5", "error: unhideDelay = 2.5 until quit only; "},
        {"set excludedBundleIDs a.b,c.d", "error: excludedBundleIDs = a.b,c.d until quit only; "},
    };
    for (const Case& c : cases) {
        const auto answer = handleControlRequest(target, c.request);
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
        // The reason is the target's writeError carried to the end of its line, which shows that
        // the answer does not shorten it.
        EXPECT_NE(answer.find("No space left on device\n"), std::string::npos) << answer;
    }
    EXPECT_EQ(target.changes, (std::vector<std::string>{"topCenterMode=false", "autoHideIcon=true",
                                                        "unhideDelay=2.5", "excludedBundleIDs=a.b,c.d"}))
        << "each change is applied all the same";
    // A refused value is refused as before, whatever the file's state.
    EXPECT_EQ(handleControlRequest(target, "set unhideDelay 99").rfind("error: ", 0), 0u);
    // Still the four changes from before: 99 is refused before changeSetting is reached, so
    // nothing is recorded.
    EXPECT_EQ(target.changes.size(), 4u);

    std::ostringstream out;
    std::ostringstream err;
    const auto answer = handleControlRequest(target, "set autoHideIcon no");
    const int exitStatus = runControlCommand(
        {"set", "autoHideIcon", "no"},
        [&](const std::string&) {
            return ControlExchange{ControlExchange::Result::replied, answer, {}};
        },
        out, err);
    EXPECT_EQ(exitStatus, 1);
    // The whole error goes to the error stream, so a script that captures standard output gets
    // nothing it could take for a result.
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("until quit only"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace ostrel
