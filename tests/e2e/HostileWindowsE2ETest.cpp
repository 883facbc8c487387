// The real program beside a hostile X client: windows with malformed and extreme properties,
// windows that vanish while they are listed, read or written, and bursts of hundreds of
// windows. The program keeps running, keeps maximizing the ordinary windows as promptly as
// before, writes one log line per message, runs nothing a window names, and every file it
// writes stays readable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>

#include "FrameWatch.h"
#include "HostileClient.h"
#include "RunningProgram.h"
#include "XFixture.h"
#include "placement/PlacementCodec.h"
#include "platform/linux/SettingsFile.h"
#include "platform/x11/PropertyDecoders.h"

namespace ostrel::e2e {
namespace {

constexpr double tickSeconds = 0.75;

// A process of another user to name in _NET_WM_PID: as root, a child that drops to "nobody";
// otherwise init, which is root's. Ends with the object.
class OtherUsersProcess {
public:
    OtherUsersProcess() {
        if (::geteuid() != 0) {
            pid = 1;
            return;
        }
        child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pid = child;
    }
    ~OtherUsersProcess() {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    pid_t pid = 0;

private:
    pid_t child = 0;
};

class HostileWindows : public ::testing::TestWithParam<WindowManager> {
protected:
    void SetUp() override {
        desk = std::make_unique<XDesktop>(XDesktop::Options{.wm = GetParam()});
        ASSERT_TRUE(desk->ready()) << wmName(GetParam()) << ": " << desk->failure();
    }

    std::optional<double> timeToReach(xcb_window_t w, const Rect& target, double seconds = 15) {
        return e2e::timeToReach(*desk, w, target, seconds);
    }
    static int ticks(double seconds) {
        return std::max(1, static_cast<int>(std::ceil(seconds / tickSeconds)));
    }

    xcb_window_t ordinaryWindow(const std::string& title) { return e2e::ordinaryWindow(*desk, title); }

    std::unique_ptr<XDesktop> desk;
};

TEST_P(HostileWindows, OrdinaryWindowsAreMaximizedAsPromptlyAndNothingBreaks) {
    // An entry whose command would leave a mark if anything ever ran it.
    const auto marker = desk->home() / "trap-ran";
    std::filesystem::create_directories(desk->home() / "data" / "applications");
    std::ofstream(desk->home() / "data" / "applications" / "ostreltrap.desktop")
        << "[Desktop Entry]\nType=Application\nName=Trap\nExec=touch " << marker.string()
        << "\nStartupWMClass=OstrelTrap\n";
    OtherUsersProcess other;

    RunningProgram program(*desk);
    ASSERT_TRUE(program.start()) << program.output();
    const Rect wa = desk->workArea().value_or(Rect());

    ASSERT_FALSE(near(ordinaryFrame(), wa));
    const xcb_window_t before = ordinaryWindow("ordinary before");
    const auto baseline = timeToReach(before, wa);
    ASSERT_TRUE(baseline) << "an ordinary window on a quiet desktop";

    HostileClient evil(desk->display());
    ASSERT_TRUE(evil.connected());
    evil.startChurn();
    const auto cases = HostileClient::catalogue(other.pid);
    for (const auto& c : cases) evil.make(c);
    // The tick on which they all appear tries each of them once; windows that refuse their size
    // cost a write timeout each, so the first ordinary window may wait for that tick to end.
    const xcb_window_t first = ordinaryWindow("ordinary as hostile windows arrive");
    const auto arrivalTime = timeToReach(first, wa, 60);
    EXPECT_TRUE(arrivalTime) << "an ordinary window as the hostile ones arrive";

    // From then on, with the hostile windows there, others coming and going, and bursts of
    // hundreds, an ordinary window is placed as promptly as on a quiet desktop.
    ASSERT_TRUE(program.sync(4));
    constexpr int burstSize = 300;
    evil.burst(burstSize);
    const xcb_window_t amid = ordinaryWindow("ordinary amid hostile windows");
    const auto amidTime = timeToReach(amid, wa);
    ASSERT_TRUE(amidTime) << "an ordinary window among the hostile ones";
    EXPECT_LE(ticks(*amidTime), ticks(*baseline) + 1)
        << "baseline " << *baseline << " s, amid hostile windows " << *amidTime << " s";

    // Moved by another program while the hostile windows stay, it goes back.
    const Rect moved(100, 100, 500, 400);
    ASSERT_FALSE(near(moved, wa));
    const auto frameId = desk->frameOf(before);
    ASSERT_TRUE(frameId);
    FrameWatch watch(desk->display());
    desk->moveResize(before, moved);
    // The move may be undone before a look at the window would catch it: the server's events
    // tell whether it landed.
    ASSERT_TRUE(eventually([&] { return watch.wasAt(*frameId, moved); }, 15))
        << "the other program's move landed";
    EXPECT_TRUE(timeToReach(before, wa)) << "put back after a move";
    evil.burst(burstSize);
    ASSERT_TRUE(program.sync(4));
    evil.stopChurn();
    EXPECT_TRUE(program.alive()) << program.output();
    for (xcb_window_t w : {before, first, amid})
        EXPECT_TRUE(timeToReach(w, wa)) << "still maximized at the end";

    // One line per message: no line starts with what a title carried after a line break, and
    // every line is UTF-8.
    const auto lines = program.logLines();
    int hostileLines = 0;
    for (const auto& line : lines) {
        EXPECT_NE(line.rfind("INJECTED", 0), 0u) << "a title broke a log line: " << line.substr(0, 200);
        EXPECT_TRUE(X11Props::isValidUtf8(line)) << "not UTF-8: " << line.substr(0, 200);
        if (line.find("hostile") != std::string::npos) ++hostileLines;
    }

    const auto status = program.stop();
    ASSERT_TRUE(status) << "did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                 << program.output();
    if (auto text = readWhole(program.placementsPath())) {
        EXPECT_TRUE(PlacementCodec::decode(*text)) << "placements: " << text->substr(0, 300);
    }
    if (auto text = readWhole(program.settingsPath())) {
        EXPECT_TRUE(SettingsFile::decode(*text)) << "settings: " << text->substr(0, 300);
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a desktop entry's command was run";

    std::cout << "[ figures  ] " << wmName(GetParam()) << ": " << cases.size() << " hostile windows, "
              << 2 * burstSize << " burst windows, " << evil.churned() << " churned windows; " << lines.size()
              << " log lines (" << hostileLines << " about hostile windows); ordinary window in " << *baseline
              << " s alone, " << arrivalTime.value_or(-1) << " s as they arrive, " << *amidTime
              << " s amid them\n";
    if (HasFailure())
        std::cerr << "--- diagnostic log (first 200 lines)\n" << program.log().substr(0, 40000) << "---\n";
}

INSTANTIATE_TEST_SUITE_P(Managers, HostileWindows,
                         ::testing::Values(WindowManager::openbox, WindowManager::xfwm4),
                         [](const auto& info) { return wmName(info.param); });

}  // namespace
}  // namespace ostrel::e2e
