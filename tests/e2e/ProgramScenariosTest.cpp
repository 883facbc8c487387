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

#include "FrameWatch.h"
#include "ProgramFixture.h"
#include "RunningProgram.h"

namespace ostrel::e2e {
namespace {

class ProgramScenario : public ProgramFixture<::testing::TestWithParam<WindowManager>> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(GetParam())); }

    // Waits until the window's outer frame is `target` (within a pixel), then until the program
    // has ended the pass that put it there. The program's write waits for the manager's answer
    // after the window lands; a move by someone else within that wait (the next step of many
    // scenarios) would be taken for the answer.
    bool reaches(xcb_window_t w, const Rect& target, double seconds = 10) {
        return eventually(
                   [&] {
                       auto f = desk->outerFrame(w);
                       return f && near(*f, target);
                   },
                   seconds, [&] { return describe(desk->outerFrame(w)) + " wanted " + describe(target); }) &&
               program->sync();
    }
    // The frame is still `target` after each of `passes` whole passes of the program.
    bool stays(xcb_window_t w, const Rect& target, int passes = 3) {
        return e2e::stays(*program, *desk, w, target, passes);
    }
    // The user's drag; the test stops unless it landed.
    void drag(xcb_window_t w, const Rect& target) {
        ASSERT_NE(desk->outerFrame(w).value_or(Rect()), target) << "a drag that moves nothing proves nothing";
        ASSERT_TRUE(dragAsUser(*desk, w, target));
    }
    Rect workArea() { return desk->workArea().value_or(Rect()); }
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
    const Rect wa = workArea();
    ASSERT_FALSE(near(desk->outerFrame(xlogo->window).value_or(Rect()), wa));
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(reaches(xlogo->window, wa));
    const Rect moved(200, 220, 500, 400);
    ASSERT_FALSE(near(moved, wa));
    const auto frameId = desk->frameOf(xlogo->window);
    ASSERT_TRUE(frameId);
    FrameWatch watch(desk->display());
    desk->moveResize(xlogo->window, moved);
    // The move may be undone before a look at the window would catch it: the server's events
    // tell whether it landed.
    ASSERT_TRUE(
        eventually([&] { return watch.wasAt(*frameId, moved); }, 10,
                   [&] { return describe(desk->outerFrame(xlogo->window)) + " wanted " + describe(moved); }))
        << "the other program's move landed";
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

    ASSERT_EQ(program->stop(), 0);
    ASSERT_TRUE(program->start());
    // A new window of the same application and title opens where the user put the last one.
    auto again = desk->launch({"xlogo"});
    ASSERT_TRUE(again);
    EXPECT_TRUE(reaches(again->window, own));
    // The program put it there (it may do so before the launch returns): xlogo opens at its own
    // small size by itself.
    EXPECT_GE(program->count("restore \"xlogo\" target=(300.0,250.0 640.0×480.0)"), 1) << program->log();
    EXPECT_TRUE(stays(again->window, own, 2));
}

TEST_P(ProgramScenario, WindowsFillTheWorkAreaBesideAPanel) {
    desk->createWindow(topPanel("panel", Rect(0, 0, 1920, 40)));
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
    // No strut anywhere: each monitor's part of the work area.
    const Rect wa = workArea();
    const Rect leftArea = *Rect(0, 0, 960, 1080).intersection(wa),
               rightArea = *Rect(960, 0, 960, 1080).intersection(wa);
    ASSERT_FALSE(near(desk->outerFrame(onLeft->window).value_or(Rect()), leftArea));
    ASSERT_FALSE(near(desk->outerFrame(onRight->window).value_or(Rect()), rightArea));
    ASSERT_TRUE(program->start());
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
            EXPECT_TRUE(stays(w, *last, 2));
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
    ASSERT_NE(before.minY(), workArea().minY() + 2) << "starts away from where it is centred";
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
    EXPECT_TRUE(stays(fixed, centred, 2));
}

// Cell sizing is learned from cells only. A terminal of a class on no list, whose size hints
// carry its character cell, is learned when the manager sizes it in cells; a Tk window held back
// by its maximum size refuses and is given up, never learned. Managers differ in which hints
// they honour (xfwm4 and fluxbox give the terminal any size, icewm and fluxbox lift the Tk
// maximum), so each window is judged by where it really ended.
TEST_P(ProgramScenario, CellSizingIsLearnedFromCellsAndAMaximumSizeIsARefusal) {
    const auto script = desk->home() / "refuser.tcl";
    std::ofstream(script) << "wm title . Refuser\nwm maxsize . 600 400\nwm geometry . 300x200+100+100\n";
    auto tk = desk->launch({"wish", script.string()});
    ASSERT_TRUE(tk);
    // A terminal that no desktop entry names (a copy of xterm under another file name), so that
    // nothing but its cells can teach that it sizes in cells.
    const auto cellTerm = desk->home() / "cellterm";
    std::filesystem::copy_file("/usr/bin/xterm", cellTerm);
    auto term = desk->launch({cellTerm.string(), "-class", "OstrelCellTerm", "-T", "cells"});
    ASSERT_TRUE(term);
    // Both open before the program starts: a window that opens while it runs may be given the
    // work area by the manager before its map, and is then never written at all.
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(eventually(
        [&] {
            return program->count("\"Refuser\" target=") >= 1 && program->count("\"cells\" target=") >= 1;
        },
        10, [&] { return std::string("both windows written"); }));
    const Rect wa = workArea();
    const auto fills = [&](xcb_window_t w) {
        auto f = desk->outerFrame(w);
        return f && f->width() >= wa.width() - 1 && f->height() >= wa.height() - 1;
    };
    // Each window settles one way or the other: filled, or (once a refusal was counted three
    // times, two ticks past the self-write window) given up on; filled, or learned in cells.
    EXPECT_TRUE(eventually(
        [&] {
            return (fills(tk->window) || program->count("PROBE cannot-fill[resist] \"Refuser\"") >= 1) &&
                   (fills(term->window) || program->count("learned cell-snap app: ") >= 1);
        },
        15,
        [&] {
            return describe(desk->outerFrame(tk->window)) + " / " + describe(desk->outerFrame(term->window));
        }));
    ASSERT_TRUE(program->sync(2));
    const bool tkHeldBack = !fills(tk->window);
    EXPECT_EQ(program->count("PROBE cannot-fill[resist] \"Refuser\""), tkHeldBack ? 1 : 0);
    const bool termInCells = !fills(term->window);
    EXPECT_EQ(program->count("learned cell-snap app: "), termInCells ? 1 : 0);
    EXPECT_EQ(program->count("learned cell-snap app: OstrelCellTerm"), termInCells ? 1 : 0);
    // Neither is written again: given up, or left at its fit.
    const int tkWrites = program->count("\"Refuser\" target=");
    const int termWrites = program->count("\"cells\" target=");
    ASSERT_TRUE(program->sync(4));  // past another self-write window
    EXPECT_EQ(program->count("\"Refuser\" target="), tkWrites);
    EXPECT_EQ(program->count("\"cells\" target="), termWrites);
    std::cout << "[ figures  ] " << wmName(GetParam()) << ": Tk window "
              << (tkHeldBack ? "held back" : "filled") << " after " << tkWrites << " write(s), terminal "
              << (termInCells ? "in cells" : "filled") << " after " << termWrites << " write(s)\n";
}

TEST_P(ProgramScenario, DialogsAndMinimizedWindowsAreLeftAlone) {
    const xcb_window_t mainWindow = desk->createWindow({.title = "main"});
    const xcb_window_t dialog = desk->createWindow(
        {.rect = Rect(400, 300, 250, 150), .title = "transient", .transientFor = mainWindow});
    auto minimized = desk->launch({"xlogo"});
    ASSERT_TRUE(minimized);
    desk->iconify(minimized->window);
    ASSERT_TRUE(eventually([&] { return !desk->isViewable(minimized->window); }, 5));
    const Rect dialogBefore = desk->outerFrame(dialog).value_or(Rect());
    ASSERT_FALSE(near(desk->outerFrame(mainWindow).value_or(Rect()), workArea()));

    ASSERT_TRUE(program->start());
    EXPECT_TRUE(reaches(mainWindow, workArea()));
    EXPECT_TRUE(stays(dialog, dialogBefore));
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
    ASSERT_EQ(program->stop(), 0);
    std::ifstream in(program->placementsPath());
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("XLogo"), std::string::npos) << program->placementsPath() << ": " << s.str();
}

INSTANTIATE_TEST_SUITE_P(Managers, ProgramScenario,
                         ::testing::Values(WindowManager::openbox, WindowManager::xfwm4, WindowManager::icewm,
                                           WindowManager::fluxbox),
                         [](const auto& info) { return wmName(info.param); });

}  // namespace
}  // namespace ostrel::e2e
