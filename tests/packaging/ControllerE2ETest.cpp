// The command-line controller against the real program running on a private X desktop.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RunningProgram.h"
#include "XFixture.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::e2e;

namespace {

// `ostrel <command>` in the desktop's environment (its HOME and XDG_RUNTIME_DIR).
CommandRun control(XDesktop& desk, const std::string& command) { return runControl(desk, command); }

std::string describe(const CommandRun& run) {
    return "exit " + std::to_string(run.status) + ", out: " + run.out + ", err: " + run.err;
}

TEST(ControllerE2E, commandsReachTheRunningProgramAndReportNoInstanceOtherwise) {
    if (!fs::exists(OSTREL_BINARY)) GTEST_SKIP() << "the program is not built: " << OSTREL_BINARY;
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();

    const auto before = control(desk, "status");
    EXPECT_EQ(before.status, 1) << describe(before);
    EXPECT_EQ(before.err, "ostrel: no running instance\n");

    // A private /tmp keeps the program off the real diagnostic log.
    const pid_t program = desk.spawnWithPrivateTmp({OSTREL_BINARY}, desk.home() / "tmp");
    CommandRun last;
    ASSERT_TRUE(eventually([&] { return (last = control(desk, "status")).status == 0; }, 20.0,
                           [&] { return describe(last) + "\nprogram log:\n" + desk.logOf(program); }));
    EXPECT_NE(last.out.find("trusted: yes\n"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("paused: no\n"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("windows maximized: "), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("cannot fill: "), std::string::npos) << last.out;

    // Pausing twice changes the state once; resuming likewise.
    struct Step {
        const char* command;
        const char* out;
        const char* pausedLine;
    };
    auto runSteps = [&](std::initializer_list<Step> steps) {
        for (const Step& step : steps) {
            const auto run = control(desk, step.command);
            EXPECT_EQ(run.status, 0) << step.command << ": " << describe(run);
            EXPECT_EQ(run.out, step.out) << step.command;
            const auto status = control(desk, "status");
            EXPECT_NE(status.out.find(step.pausedLine), std::string::npos)
                << step.command << " then " << status.out;
        }
    };
    runSteps({{"pause", "paused\n", "paused: yes\n"}, {"pause", "already paused\n", "paused: yes\n"}});

    // While paused a new window keeps its size; maximize-all acts all the same, as the menu's does.
    const auto logo = desk.launch({"xlogo", "-geometry", "300x200+100+100"});
    ASSERT_TRUE(logo);
    const auto work = desk.workArea();
    ASSERT_TRUE(work);
    const auto maximize = control(desk, "maximize-all");
    EXPECT_EQ(maximize.status, 0) << describe(maximize);
    EXPECT_EQ(maximize.out, "maximizing all windows\n");
    auto fillsWorkArea = [&] {
        const auto frame = desk.outerFrame(logo->window);
        return frame && std::abs(frame->minX() - work->minX()) <= 2 &&
               std::abs(frame->minY() - work->minY()) <= 2 && std::abs(frame->width() - work->width()) <= 2 &&
               std::abs(frame->height() - work->height()) <= 2;
    };
    EXPECT_TRUE(eventually(fillsWorkArea, 10.0, [&] {
        return e2e::describe(desk.outerFrame(logo->window)) + " vs the work area " + e2e::describe(*work);
    }));

    runSteps({{"resume", "resumed\n", "paused: no\n"}, {"resume", "already running\n", "paused: no\n"}});

    EXPECT_EQ(control(desk, "status --all").status, 2);

    // After the program quits, nothing answers and the socket is gone.
    desk.signal(program, SIGTERM);
    EXPECT_EQ(desk.waitExit(program, 10.0), 0) << desk.logOf(program);
    const auto after = control(desk, "pause");
    EXPECT_EQ(after.status, 1) << describe(after);
    EXPECT_EQ(after.err, "ostrel: no running instance\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(desk.home() / "runtime/ostrel/control")));
}

TEST(ControllerE2E, settingsWindowsAndQuitAgainstTheRunningProgramAndNoAutostartFromABuildTree) {
    if (!fs::exists(OSTREL_BINARY)) GTEST_SKIP() << "the program is not built: " << OSTREL_BINARY;
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    const auto clock = desk.launch({"xlogo", "-geometry", "300x200+100+100"});
    ASSERT_TRUE(clock);

    const pid_t program = desk.spawnWithPrivateTmp({OSTREL_BINARY}, desk.home() / "tmp");
    CommandRun last;
    ASSERT_TRUE(eventually([&] { return (last = control(desk, "status")).status == 0; }, 20.0,
                           [&] { return describe(last) + "\nprogram log:\n" + desk.logOf(program); }));

    // The binary runs from the build tree: the first launch leaves no autostart entry behind.
    const auto settingsFile = desk.home() / "config/ostrel/settings.json";
    EXPECT_FALSE(fs::exists(desk.home() / "config/autostart/com.kelvane.ostrel.desktop"));

    // The window list names the window and how it is handled, once the engine has placed it.
    char id[32];
    std::snprintf(id, sizeof id, "0x%08x\t", clock->window);
    EXPECT_TRUE(eventually(
        [&] {
            last = control(desk, "windows");
            const auto line = last.out.find(id);
            return last.status == 0 && line != std::string::npos &&
                   last.out.find("\tmaximized\t", line) < last.out.find('\n', line);
        },
        10.0, [&] { return describe(last); }));

    // A good value is applied and stored at once; a bad one is refused with status 2.
    const auto before = control(desk, "get autoHideIcon");
    EXPECT_EQ(before.out, "false\n") << describe(before);
    const auto set = control(desk, "set autoHideIcon yes");
    EXPECT_EQ(set.status, 0) << describe(set);
    EXPECT_EQ(set.out, "autoHideIcon = true\n");
    EXPECT_EQ(control(desk, "get autoHideIcon").out, "true\n");
    const auto excluded = control(desk, "set excludedBundleIDs org.example.One,org.example.Two");
    EXPECT_EQ(excluded.status, 0) << describe(excluded);
    auto fileHolds = [&](const std::string& text) {
        std::ifstream in(settingsFile);
        const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return contents.find(text) != std::string::npos;
    };
    EXPECT_TRUE(
        eventually([&] { return fileHolds("org.example.Two") && fileHolds("\"autoHideIcon\": true"); }, 10.0,
                   [] { return std::string("settings.json lacks the new values"); }));
    EXPECT_EQ(control(desk, "get excludedBundleIDs").out, "org.example.One,org.example.Two\n");
    for (const char* bad : {"set autoHideIcon maybe", "set nope 1", "get", "set unhideDelay 99"}) {
        const auto refused = control(desk, bad);
        EXPECT_EQ(refused.status, 2) << bad << ": " << describe(refused);
        EXPECT_EQ(refused.err.rfind("ostrel: ", 0), 0u) << refused.err;
    }

    // quit answers, then the program ends.
    const auto quit = control(desk, "quit");
    EXPECT_EQ(quit.status, 0) << describe(quit);
    EXPECT_EQ(quit.out, "quitting\n");
    EXPECT_EQ(desk.waitExit(program, 10.0), 0) << desk.logOf(program);
    EXPECT_EQ(control(desk, "status").status, 1);
}

// Under two window managers: where the window goes and who gets the keyboard is theirs to decide.
class PreferencesE2E : public ::testing::TestWithParam<WindowManager> {};

TEST_P(PreferencesE2E, theWindowOpensUnplacedAndTheKeyboardChangesSettingsAtOnce) {
    if (!fs::exists(OSTREL_BINARY)) GTEST_SKIP() << "the program is not built: " << OSTREL_BINARY;
    XDesktop desk({.wm = GetParam()});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    const pid_t program = desk.spawnWithPrivateTmp({OSTREL_BINARY}, desk.home() / "tmp");
    CommandRun last;
    ASSERT_TRUE(eventually([&] { return (last = control(desk, "status")).status == 0; }, 20.0,
                           [&] { return describe(last) + "\nprogram log:\n" + desk.logOf(program); }));
    ASSERT_EQ(control(desk, "get maximizeExistingOnStartup").out, "true\n");
    ASSERT_EQ(control(desk, "get placeNewWindowsAtOnce").out, "true\n");

    const auto opened = control(desk, "preferences");
    EXPECT_EQ(opened.status, 0) << describe(opened);
    EXPECT_EQ(opened.out, "preferences opened\n");
    // The window manager manages it as a window of the program's process.
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto w : desk.clientList()) {
                const auto pid = desk.resourcePid(w);
                if (pid && *pid == program && desk.isViewable(w)) window = w;
            }
            return window.has_value();
        },
        10.0, [&] { return "no window of the program; log:\n" + desk.logOf(program); }));
    desk.activate(*window);
    desk.sync();

    // Space flips the focused first switch; Tab moves to the second, Space flips it too. Each
    // change is in effect and stored at once.
    constexpr int space = 65, tab = 23, escape = 9;
    const auto press = [&](int keycode) {
        desk.key(keycode, true);
        desk.key(keycode, false);
        desk.sync();
    };
    const auto settingIs = [&](const char* key, const char* value) {
        return eventually([&] { return (last = control(desk, std::string("get ") + key)).out == value; },
                          10.0, [&] { return std::string(key) + ": " + describe(last); });
    };
    press(space);
    EXPECT_TRUE(settingIs("maximizeExistingOnStartup", "false\n"));
    press(tab);
    press(space);
    EXPECT_TRUE(settingIs("placeNewWindowsAtOnce", "false\n"));
    std::ifstream in(desk.home() / "config/ostrel/settings.json");
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(contents.find("\"placeNewWindowsAtOnce\": false"), std::string::npos) << contents;

    // The program leaves its own window at its own size, and Escape closes it.
    const auto work = desk.workArea();
    const auto frame = desk.outerFrame(*window);
    ASSERT_TRUE(work && frame);
    EXPECT_LT(frame->width(), work->width() * 0.9) << e2e::describe(*frame) << control(desk, "windows").out;
    press(escape);
    EXPECT_TRUE(eventually([&] { return !desk.isViewable(*window); }, 10.0,
                           [] { return std::string("the preferences window is still shown"); }));
    EXPECT_EQ(control(desk, "quit").status, 0);
    EXPECT_EQ(desk.waitExit(program, 10.0), 0) << desk.logOf(program);
}

INSTANTIATE_TEST_SUITE_P(Managers, PreferencesE2E,
                         ::testing::Values(WindowManager::openbox, WindowManager::xfwm4));

}  // namespace
