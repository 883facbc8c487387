// The real program when its surroundings fail: the window manager killed and started again, the
// X server ending under it, a data folder it cannot write (read-only, or full), and a settings
// file damaged before it starts. It keeps running, keeps or resumes its work, quits in order
// when its display goes, and never leaves a file half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "HostileClient.h"
#include "RunningProgram.h"
#include "XFixture.h"
#include "placement/PlacementCodec.h"
#include "platform/linux/SettingsFile.h"

namespace ostrel::e2e {
namespace {

bool exitedCleanly(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::string statusText(const std::optional<int>& status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
    return "status " + std::to_string(*status);
}

// Opens an ordinaryWindow() and waits until the running program has maximized it to the work
// area; fails when the window would start there already, or does not get there.
::testing::AssertionResult opensMaximized(XDesktop& desk, xcb_window_t& w, const std::string& title,
                                          const std::string& windowClass = "OstrelHelper") {
    const Rect wa = desk.workArea().value_or(Rect());
    if (near(ordinaryFrame(), wa)) {
        return ::testing::AssertionFailure()
               << "an ordinary window would start at the work area " << describe(wa);
    }
    w = ordinaryWindow(desk, title, windowClass);
    if (!timeToReach(desk, w, wa)) {
        return ::testing::AssertionFailure() << "\"" << title << "\" is at " << describe(desk.outerFrame(w))
                                             << ", not at the work area " << describe(wa);
    }
    return ::testing::AssertionSuccess();
}

// What the server knows of a window that did not reach its place: whether it is mapped, listed
// and framed by the manager.
std::string whatItCarries(XDesktop& desk, xcb_window_t w) {
    const auto listed = desk.clientList();
    const auto state = desk.atomsOf(w, "WM_STATE");
    const auto frame = desk.frameOf(w);
    return "at " + describe(desk.outerFrame(w)) + ", viewable " + std::to_string(desk.isViewable(w)) +
           ", listed " + std::to_string(std::count(listed.begin(), listed.end(), w)) + ", WM_STATE " +
           (state.empty() ? std::string("none") : std::to_string(state[0])) + ", framed " +
           std::to_string(frame && *frame != w);
}

// openbox, started by the test itself so that it can be killed and started again.
class OwnManager {
public:
    OwnManager(XDesktop& d, HostileClient& x) : desk(d), x11(x) {}
    bool start() {
        pid = desk.spawn({"openbox"});
        return pid > 0 && eventually([&] { return ready(); }, 10);
    }
    // Returns once the server has closed the manager's connection (its check window is gone):
    // until then a window mapped by another client is still redirected to the dead manager and
    // stays unmapped.
    bool kill() {
        const auto check = desk.atomsOf(x11.root(), "_NET_SUPPORTING_WM_CHECK");
        desk.signal(pid, SIGKILL);
        desk.waitExit(pid, 5);
        return check.empty() ||
               eventually([&] { return desk.atomsOf(check[0], "_NET_SUPPORTING_WM_CHECK").empty(); }, 10);
    }

private:
    // The manager's check window names itself, and a work area is published.
    bool ready() {
        auto check = desk.atomsOf(x11.root(), "_NET_SUPPORTING_WM_CHECK");
        if (check.empty() || check[0] == 0) return false;
        auto self = desk.atomsOf(check[0], "_NET_SUPPORTING_WM_CHECK");
        return !self.empty() && self[0] == check[0] && !desk.atomsOf(x11.root(), "_NET_WORKAREA").empty();
    }
    XDesktop& desk;
    HostileClient& x11;
    pid_t pid = 0;
};

TEST(EnvironmentFaults, TheWindowManagerKilledAndStartedAgain) {
    XDesktop desk({.wm = WindowManager::none});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    HostileClient x11(desk.display());
    ASSERT_TRUE(x11.connected());
    OwnManager manager(desk, x11);
    ASSERT_TRUE(manager.start());

    RunningProgram program(desk);
    ASSERT_TRUE(program.start()) << program.output();
    xcb_window_t early = 0;
    ASSERT_TRUE(opensMaximized(desk, early, "before the manager went"));

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("manager killed " + std::to_string(round) + " time(s)");
        ASSERT_TRUE(manager.kill()) << "the server still holds the killed manager's check window";
        // Unmanaged for a few ticks, with a window appearing meanwhile.
        HelperWindow orphan;
        orphan.title = "while no manager runs";
        orphan.waitManaged = false;
        const xcb_window_t meanwhile = desk.createWindow(orphan);
        ASSERT_TRUE(desk.isViewable(meanwhile)) << "mapped with no manager, yet not shown";
        ASSERT_TRUE(program.sync(4)) << program.output();
        // The ended manager's id stays on the root; no manager honours a state written now.
        const auto states = desk.atomsOf(meanwhile, "_NET_WM_STATE");
        EXPECT_EQ(std::count(states.begin(), states.end(), desk.atom("_NET_WM_STATE_MAXIMIZED_VERT")), 0)
            << "the maximize state was written with no manager to honour it";
        ASSERT_TRUE(program.alive()) << "ended when the manager went: " << statusText(program.waitExit(0))
                                     << "\n"
                                     << program.output();

        ASSERT_TRUE(manager.start());
        const Rect again = desk.workArea().value_or(Rect());
        EXPECT_TRUE(timeToReach(desk, early, again, 20)) << "a window it had maximized, after the restart";
        EXPECT_TRUE(timeToReach(desk, meanwhile, again, 20))
            << "the window that appeared without a manager: " << whatItCarries(desk, meanwhile) << "\n"
            << program.log();
        const xcb_window_t later = ordinaryWindow(desk, "after restart " + std::to_string(round));
        EXPECT_TRUE(timeToReach(desk, later, again)) << "a window opened once a manager is back";
    }
    const auto status = program.stop();
    EXPECT_TRUE(exitedCleanly(status)) << statusText(status) << "\n" << program.output();
}

TEST(EnvironmentFaults, TheXServerEndingQuitsInOrderAndWritesThePlacements) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    RunningProgram program(desk);
    ASSERT_TRUE(program.start()) << program.output();
    xcb_window_t w = 0;
    ASSERT_TRUE(opensMaximized(desk, w, "custom"));
    ASSERT_TRUE(dragAsUser(desk, w, Rect(320, 260, 600, 450)));
    ASSERT_TRUE(eventually([&] { return program.count("remember(custom)") >= 1; }, 5)) << program.log();

    // Before the store's own delayed write. Qt ends the process itself when its connection
    // breaks (with status 1); the program's part is to quit in order on the way out.
    desk.killServer();
    const auto status = program.waitExit(15);
    EXPECT_TRUE(status && WIFEXITED(*status)) << statusText(status) << "\n" << program.output();
    const auto text = readWhole(program.placementsPath());
    ASSERT_TRUE(text) << "no placement file";
    const auto file = PlacementCodec::decode(*text);
    ASSERT_TRUE(file) << "not a placement document: " << *text;
    EXPECT_FALSE(file->records.empty()) << *text;
}

// A data folder the program cannot write: the placement file stays the whole document it was,
// and the placements live on in memory for the rest of the run.
struct UnwritableFolder {
    const char* name;
    // Run in the program's namespace; $D is the data folder, $SEED a placement document.
    const char* prepare;
};

class UnwritableData : public ::testing::TestWithParam<UnwritableFolder> {};

TEST_P(UnwritableData, PlacementsKeepWorkingFromMemoryAndTheFileStaysWhole) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    const auto data = desk.home() / "data" / "Ostrel";
    std::filesystem::create_directories(data);
    const std::string seed = R"({"version":1,"records":{"old|key":{"displayUUID":"U",)"
                             R"("rel":{"fx":0.1,"fy":0.1,"fw":0.5,"fh":0.5},"updatedAt":1.0}}})";
    std::ofstream(data / "placements.json") << seed;
    std::ofstream(desk.home() / "seed.json") << seed;

    RunningProgram program(
        desk, {.prepare = GetParam().prepare,
               .environment = {{"D", data.string()}, {"SEED", (desk.home() / "seed.json").string()}}});
    ASSERT_TRUE(program.start()) << program.output();
    xcb_window_t w = 0;
    ASSERT_TRUE(opensMaximized(desk, w, "remembered", "OstrelMemory"));
    const Rect own(300, 250, 640, 480);
    ASSERT_FALSE(near(own, desk.workArea().value_or(Rect())));
    ASSERT_TRUE(dragAsUser(desk, w, own));
    ASSERT_TRUE(eventually([&] { return program.count("remember(custom)") >= 1; }, 5)) << program.log();
    // Past the delayed write, which fails.
    EXPECT_TRUE(eventually([&] { return program.count("placements: not saved, kept in memory: ") >= 1; }, 15))
        << program.log();
    EXPECT_TRUE(stays(program, desk, w, own, 2));

    // A new window of the same application opens where the user put the last one.
    desk.destroyWindow(w);
    ASSERT_TRUE(program.sync(2)) << "the program has seen the window go";
    const xcb_window_t again = ordinaryWindow(desk, "remembered", "OstrelMemory");
    EXPECT_TRUE(timeToReach(desk, again, own)) << "recalled from memory";
    ASSERT_TRUE(program.alive()) << program.output();

    // What the program sees in its folder, through its own mount namespace.
    const auto inside =
        std::filesystem::path("/proc") / std::to_string(program.pid()) / "root" / data.relative_path();
    EXPECT_EQ(readWhole(inside / "placements.json"), seed) << "the old document, whole";
    EXPECT_FALSE(std::filesystem::exists(inside / "placements.tmp")) << "a half-written temp file was left";

    const auto status = program.stop();
    EXPECT_TRUE(exitedCleanly(status)) << statusText(status) << "\n" << program.output();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnwritableData,
    ::testing::Values(
        UnwritableFolder{"readOnly", "mount --bind \"$D\" \"$D\" && mount -o remount,bind,ro \"$D\""},
        UnwritableFolder{"full",
                         "mount -t tmpfs -o size=64k tmpfs \"$D\" && cp \"$SEED\" \"$D/placements.json\" && "
                         "{ dd if=/dev/zero of=\"$D/filler\" bs=4k 2>/dev/null || true; }"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnvironmentFaults, ADamagedSettingsFileAtStartIsSetAsideAndTheProgramRuns) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"cut short", "{\"paused\": tru"},
        {"binary junk", std::string("\x00\xff\xfe\x01garbage\x80", 12)},
        {"not an object", "[true, false]"},
        {"not UTF-8", "{\"excludedBundleIDs\": [\"\xff\xfe\"]}"},
        {"nested deeper than a write can recurse",
         "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}"},
    };
    int round = 0;
    for (const auto& [what, text] : damaged) {
        SCOPED_TRACE(what);
        RunningProgram program(desk);
        std::filesystem::create_directories(program.settingsPath().parent_path());
        std::filesystem::remove(program.settingsPath().parent_path() / "settings.corrupt.json");
        std::ofstream(program.settingsPath(), std::ios::binary) << text;

        ASSERT_TRUE(program.start()) << program.output();
        const Rect wa = desk.workArea().value_or(Rect());
        ASSERT_FALSE(near(ordinaryFrame(), wa));
        const xcb_window_t w = ordinaryWindow(desk, "settings " + std::to_string(round++));
        EXPECT_TRUE(timeToReach(desk, w, wa));
        EXPECT_TRUE(program.alive()) << program.output();
        EXPECT_EQ(readWhole(program.settingsPath().parent_path() / "settings.corrupt.json"), text)
            << "kept aside for the user";
        const auto status = program.stop();
        EXPECT_TRUE(exitedCleanly(status)) << statusText(status) << "\n" << program.output();
        if (auto written = readWhole(program.settingsPath())) {
            EXPECT_TRUE(SettingsFile::decode(*written))
                << "what it wrote instead: " << written->substr(0, 300);
        }
        desk.destroyWindow(w);
    }
}

}  // namespace
}  // namespace ostrel::e2e
