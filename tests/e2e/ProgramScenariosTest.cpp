// The real program against real window managers on a private Xvfb: new windows, windows moved
// by others, the user's drags and custom frames across a restart, panels, two monitors,
// fixed-size windows, dialogs and minimized windows, and the placements written on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "XFixture.h"

namespace ostrel::e2e {
namespace {

using namespace std::chrono_literals;

// The program, with settings, data and runtime folders inside the private desktop, and /tmp
// (where its diagnostic log lives) replaced by a folder of the desktop in a mount namespace of
// its own, so that no test touches the real log. The X server is still reached through its
// abstract socket.
class Program {
public:
    explicit Program(XDesktop& d) : desk(d), privateTmp(d.home() / "tmp") {
        std::filesystem::create_directories(privateTmp);
    }
    ~Program() { stop(); }

    bool start() {
        std::error_code ec;
        std::filesystem::remove(logPath(), ec);
        pid = desk.spawnWithPrivateTmp({OSTREL_BINARY}, privateTmp, {{"QT_QPA_PLATFORM", "xcb"}});
        return eventually([&] { return log().find("screen[0]") != std::string::npos; }, 20,
                          [&] { return "no launch lines; output: " + desk.logOf(pid); });
    }
    // SIGTERM, as a session ending sends it; true when the program ended by itself.
    bool stop() {
        if (pid <= 0) return true;
        desk.signal(pid, SIGTERM);
        auto status = desk.waitExit(pid, 15);
        pid = 0;
        return status.has_value();
    }
    std::filesystem::path logPath() const { return privateTmp / "ostrel-diag.log"; }
    std::string log() const {
        std::ifstream in(logPath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int count(const std::string& needle) const {
        const std::string text = log();
        int n = 0;
        for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
        return n;
    }
    std::filesystem::path placements() const { return desk.home() / "data" / "Ostrel" / "placements.json"; }

private:
    XDesktop& desk;
    std::filesystem::path privateTmp;
    pid_t pid = 0;
};

bool near(const Rect& a, const Rect& b, double tol = 1) {
    return std::fabs(a.minX() - b.minX()) <= tol && std::fabs(a.minY() - b.minY()) <= tol &&
           std::fabs(a.width() - b.width()) <= tol && std::fabs(a.height() - b.height()) <= tol;
}

class ProgramScenario : public ::testing::TestWithParam<WindowManager> {
protected:
    void SetUp() override {
        desk = std::make_unique<XDesktop>(XDesktop::Options{.wm = GetParam()});
        ASSERT_TRUE(desk->ready()) << wmName(GetParam()) << ": " << desk->failure();
        program = std::make_unique<Program>(*desk);
    }
    void TearDown() override {
        if (HasFailure() && program) std::cerr << "--- diagnostic log\n" << program->log() << "---\n";
    }

    // Waits until the window's outer frame is `target` (within a pixel).
    bool reaches(xcb_window_t w, const Rect& target, double seconds = 10) {
        return eventually(
            [&] {
                auto f = desk->outerFrame(w);
                return f && near(*f, target);
            },
            seconds, [&] { return describe(desk->outerFrame(w)) + " wanted " + describe(target); });
    }
    // The frame stays `target` for a while (several ticks).
    bool stays(xcb_window_t w, const Rect& target, std::chrono::milliseconds span = 2500ms) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            auto f = desk->outerFrame(w);
            if (!f || !near(*f, target)) {
                std::cerr << "moved to " << describe(f) << ", wanted to stay at " << describe(target) << "\n";
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    // The user's hand: the left button held over the window while the window manager moves or
    // resizes it (as its interactive move does), with real pointer motion, then released.
    void drag(xcb_window_t w, const Rect& target) {
        auto f = desk->outerFrame(w);
        ASSERT_TRUE(f);
        desk->pointerTo(int(f->minX() + f->width() / 2), int(f->minY() + f->height() / 2));
        desk->button(1, true);
        for (int i = 0; i < 3; ++i) {
            desk->pointerBy(4, 0);
            std::this_thread::sleep_for(50ms);
        }
        desk->moveResize(w, target);
        eventually(
            [&] {
                auto now = desk->outerFrame(w);
                return now && near(*now, target);
            },
            5);
        desk->pointerBy(-4, 0);
        std::this_thread::sleep_for(100ms);
        desk->button(1, false);
    }
    Rect workArea() { return desk->workArea().value_or(Rect()); }

    std::unique_ptr<XDesktop> desk;
    std::unique_ptr<Program> program;
};

TEST_P(ProgramScenario, NewWindowsReachTheWorkArea) {
    ASSERT_TRUE(program->start());
    auto xterm = desk->launch({"xterm"});
    auto xeyes = desk->launch({"xeyes"});
    auto xlogo = desk->launch({"xlogo"});
    ASSERT_TRUE(xterm && xeyes && xlogo);
    const Rect wa = workArea();
    EXPECT_TRUE(reaches(xlogo->window, wa));
    EXPECT_TRUE(reaches(xeyes->window, wa));
    // xterm at its cell fit: inside the work area, less than one cell (6x13) short of it.
    EXPECT_TRUE(eventually(
        [&] {
            auto f = desk->outerFrame(xterm->window);
            return f && std::fabs(f->minX() - wa.minX()) <= 1 && std::fabs(f->minY() - wa.minY()) <= 1 &&
                   f->width() <= wa.width() + 1 && f->width() > wa.width() - 6 &&
                   f->height() <= wa.height() + 1 && f->height() > wa.height() - 13;
        },
        10, [&] { return describe(desk->outerFrame(xterm->window)) + " work area " + describe(wa); }));
    EXPECT_LE(program->count("learned cell-snap app: "), 1);
}

TEST_P(ProgramScenario, AWindowMovedByAnotherProgramIsPutBack) {
    auto xlogo = desk->launch({"xlogo"});
    ASSERT_TRUE(xlogo);
    ASSERT_TRUE(program->start());
    const Rect wa = workArea();
    ASSERT_TRUE(reaches(xlogo->window, wa));
    desk->moveResize(xlogo->window, Rect(200, 220, 500, 400));
    EXPECT_TRUE(reaches(xlogo->window, wa));
}

TEST_P(ProgramScenario, DraggedToAHalfItStaysAndACustomFrameIsRememberedAcrossARestart) {
    auto left = desk->launch({"xlogo", "-title", "left"});
    auto custom = desk->launch({"xlogo"});
    ASSERT_TRUE(left && custom);
    ASSERT_TRUE(program->start());
    const Rect wa = workArea();
    ASSERT_TRUE(reaches(left->window, wa));
    ASSERT_TRUE(reaches(custom->window, wa));

    const Rect half(wa.minX(), wa.minY(), std::floor(wa.width() / 2), wa.height());
    drag(left->window, half);
    EXPECT_TRUE(stays(left->window, half));
    EXPECT_TRUE(eventually([&] { return program->count("userArranged(") >= 1; }, 5));

    const Rect own(300, 250, 640, 480);
    drag(custom->window, own);
    EXPECT_TRUE(stays(custom->window, own));
    EXPECT_TRUE(eventually([&] { return program->count("remember(custom)") >= 1; }, 5));

    ASSERT_TRUE(program->stop());
    ASSERT_TRUE(program->start());
    // A new window of the same application and title opens where the user put the last one.
    auto again = desk->launch({"xlogo"});
    ASSERT_TRUE(again);
    EXPECT_TRUE(reaches(again->window, own));
    EXPECT_TRUE(stays(again->window, own, 1500ms));
}

TEST_P(ProgramScenario, WindowsFillTheWorkAreaBesideAPanel) {
    HelperWindow dock;
    dock.title = "panel";
    dock.type = "DOCK";
    dock.rect = Rect(0, 0, 1920, 40);
    dock.strut = std::array<std::uint32_t, 12>{0, 0, 40, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
    desk->createWindow(dock);
    ASSERT_TRUE(eventually([&] { return workArea().minY() >= 40; }, 5));
    ASSERT_TRUE(program->start());
    auto xlogo = desk->launch({"xlogo"});
    ASSERT_TRUE(xlogo);
    EXPECT_TRUE(reaches(xlogo->window, workArea()));
    EXPECT_GE(desk->outerFrame(xlogo->window).value_or(Rect()).minY(), 40);
}

TEST_P(ProgramScenario, TwoMonitorsAndAConfigurationChange) {
    ASSERT_TRUE(desk->setMonitor("L", Rect(0, 0, 960, 1080), "screen"));
    ASSERT_TRUE(desk->setMonitor("R", Rect(960, 0, 960, 1080), "none"));
    auto onLeft = desk->launch({"xlogo", "-geometry", "200x200+100+100"});
    auto onRight = desk->launch({"xlogo", "-geometry", "200x200+1300+100"});
    ASSERT_TRUE(onLeft && onRight);
    desk->moveResize(onRight->window, Rect(1300, 100, 300, 300));
    ASSERT_TRUE(
        eventually([&] { return desk->outerFrame(onRight->window).value_or(Rect()).minX() >= 960; }, 5));
    ASSERT_TRUE(program->start());
    // No strut anywhere: each monitor's part of the work area.
    const Rect wa = workArea();
    const Rect leftArea = *Rect(0, 0, 960, 1080).intersection(wa),
               rightArea = *Rect(960, 0, 960, 1080).intersection(wa);
    EXPECT_TRUE(reaches(onLeft->window, leftArea));
    EXPECT_TRUE(reaches(onRight->window, rightArea));

    ASSERT_TRUE(desk->deleteMonitor("R"));
    ASSERT_TRUE(desk->deleteMonitor("L"));
    EXPECT_TRUE(
        eventually([&] { return program->count("display reconfigure — observe-only for 1.2s") >= 1; }, 5));
    EXPECT_TRUE(
        eventually([&] { return program->count("config settled — re-adopting 2 windows") >= 1; }, 10));
    // One monitor again. A window on one of its halves sits where a user could have put it and
    // may stay there; one the program itself had put there may be maximized again. Either way
    // it ends at one of the two and stays.
    for (const auto& windowAndHalf :
         {std::pair{onLeft->window, leftArea}, std::pair{onRight->window, rightArea}}) {
        // Named variables, not structured bindings: the lambdas below capture them.
        const xcb_window_t w = windowAndHalf.first;
        const Rect& half = windowAndHalf.second;
        std::optional<Rect> last;
        EXPECT_TRUE(eventually(
            [&] {
                auto f = desk->outerFrame(w);
                const bool settled = f && last && *f == *last && (near(*f, half) || near(*f, workArea()));
                last = f;
                return settled;
            },
            5, [&] { return describe(last); }));
        if (last) {
            EXPECT_TRUE(stays(w, *last, 1000ms));
        }
    }
}

TEST_P(ProgramScenario, AFixedSizeWindowIsLeftAtItsSize) {
    HelperWindow spec;
    spec.title = "fixed";
    spec.rect = Rect(200, 200, 300, 200);
    spec.fixedSize = Size{300, 200};
    const xcb_window_t fixed = desk->createWindow(spec);
    const Rect before = desk->outerFrame(fixed).value_or(Rect());
    ASSERT_TRUE(program->start());
    auto xlogo = desk->launch({"xlogo"});
    ASSERT_TRUE(xlogo);
    // The ordinary window is handled at once, so the fixed one holds up no tick.
    EXPECT_TRUE(reaches(xlogo->window, workArea(), 5));
    // Never resized. With top-centre mode on (the default) it is centred near the top at its
    // own size instead.
    const Rect wa = workArea();
    const Rect centred(std::round(wa.minX() + (wa.width() - before.width()) / 2), wa.minY() + 2,
                       before.width(), before.height());
    EXPECT_TRUE(reaches(fixed, centred, 5));
    EXPECT_TRUE(stays(fixed, centred, 1500ms));
}

// Cell sizing is learned from cells only. A terminal of a class on no list, whose size hints
// carry its character cell, is learned when the manager sizes it in cells; a Tk window held back
// by its maximum size refuses and is given up, never learned. Managers differ in which hints
// they honour (xfwm4 and fluxbox give the terminal any size, icewm and fluxbox lift the Tk
// maximum), so each window is judged by where it really ended.
TEST_P(ProgramScenario, CellSizingIsLearnedFromCellsAndAMaximumSizeIsARefusal) {
    const auto script = desk->home() / "refuser.tcl";
    std::ofstream(script) << "wm title . Refuser\nwm maxsize . 600 400\nwm geometry . 300x200+100+100\n";
    ASSERT_TRUE(program->start());
    auto tk = desk->launch({"wish", script.string()});
    ASSERT_TRUE(tk);
    // A terminal that no desktop entry names (a copy of xterm under another file name), so that
    // nothing but its cells can teach that it sizes in cells.
    const auto cellTerm = desk->home() / "cellterm";
    std::filesystem::copy_file("/usr/bin/xterm", cellTerm);
    auto term = desk->launch({cellTerm.string(), "-class", "OstrelCellTerm", "-T", "cells"});
    ASSERT_TRUE(term);
    ASSERT_TRUE(eventually(
        [&] {
            return program->count("\"Refuser\" target=") >= 1 && program->count("\"cells\" target=") >= 1;
        },
        10, [&] { return std::string("both windows written"); }));
    // Long enough for a refusal to be counted three times (two ticks past the self-write window).
    std::this_thread::sleep_for(4s);
    const Rect wa = workArea();
    const auto fills = [&](xcb_window_t w) {
        auto f = desk->outerFrame(w);
        return f && f->width() >= wa.width() - 1 && f->height() >= wa.height() - 1;
    };
    const bool tkHeldBack = !fills(tk->window);
    EXPECT_EQ(program->count("PROBE cannot-fill[resist] \"Refuser\""), tkHeldBack ? 1 : 0);
    const bool termInCells = !fills(term->window);
    EXPECT_EQ(program->count("learned cell-snap app: "), termInCells ? 1 : 0);
    EXPECT_EQ(program->count("learned cell-snap app: OstrelCellTerm"), termInCells ? 1 : 0);
    // Neither is written again: given up, or left at its fit.
    const int tkWrites = program->count("\"Refuser\" target=");
    const int termWrites = program->count("\"cells\" target=");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(program->count("\"Refuser\" target="), tkWrites);
    EXPECT_EQ(program->count("\"cells\" target="), termWrites);
    std::cout << "[ figures  ] " << wmName(GetParam()) << ": Tk window "
              << (tkHeldBack ? "held back" : "filled") << " after " << tkWrites << " write(s), terminal "
              << (termInCells ? "in cells" : "filled") << " after " << termWrites << " write(s)\n";
}

TEST_P(ProgramScenario, DialogsAndMinimizedWindowsAreLeftAlone) {
    HelperWindow main;
    main.title = "main";
    const xcb_window_t mainWindow = desk->createWindow(main);
    HelperWindow transient;
    transient.title = "transient";
    transient.rect = Rect(400, 300, 250, 150);
    transient.transientFor = mainWindow;
    const xcb_window_t dialog = desk->createWindow(transient);
    auto minimized = desk->launch({"xlogo"});
    ASSERT_TRUE(minimized);
    desk->iconify(minimized->window);
    ASSERT_TRUE(eventually([&] { return !desk->isViewable(minimized->window); }, 5));
    const Rect dialogBefore = desk->outerFrame(dialog).value_or(Rect());

    ASSERT_TRUE(program->start());
    EXPECT_TRUE(reaches(mainWindow, workArea()));
    EXPECT_TRUE(stays(dialog, dialogBefore, 2000ms));
    // The minimized one stays minimized and is never written to.
    EXPECT_FALSE(desk->isViewable(minimized->window));
    EXPECT_EQ(program->count("\"xlogo\""), 0);
    EXPECT_EQ(program->count("\"transient\""), 0);
}

TEST_P(ProgramScenario, SigtermWritesPendingPlacements) {
    auto xlogo = desk->launch({"xlogo"});
    ASSERT_TRUE(xlogo);
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(reaches(xlogo->window, workArea()));
    drag(xlogo->window, Rect(320, 260, 600, 450));
    ASSERT_TRUE(eventually([&] { return program->count("remember(custom)") >= 1; }, 5));
    // At once, before the store's own delayed write.
    ASSERT_TRUE(program->stop());
    std::ifstream in(program->placements());
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("XLogo"), std::string::npos) << program->placements() << ": " << s.str();
}

INSTANTIATE_TEST_SUITE_P(Managers, ProgramScenario,
                         ::testing::Values(WindowManager::openbox, WindowManager::xfwm4, WindowManager::icewm,
                                           WindowManager::fluxbox),
                         [](const auto& info) { return wmName(info.param); });

}  // namespace
}  // namespace ostrel::e2e
