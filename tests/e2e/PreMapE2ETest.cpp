// New windows under real window managers: a window that is to fill the work area is mapped
// there straight away (the program wrote the manager's maximize state before the map), while a
// dialog and every window met while paused open at their own size as before.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>

#include "FrameWatch.h"
#include "ProgramFixture.h"
#include "RunningProgram.h"

namespace ostrel::e2e {
namespace {

// At the work area, or as close as a terminal sized in cells (6x13) comes to it.
bool fills(const Rect& f, const Rect& wa) {
    return std::fabs(f.minX() - wa.minX()) <= 1 && std::fabs(f.minY() - wa.minY()) <= 1 &&
           f.width() <= wa.width() + 1 && f.width() > wa.width() - 6 && f.height() <= wa.height() + 1 &&
           f.height() > wa.height() - 13;
}

std::string story(const FrameWatch::Frame* f) {
    if (!f) return "no frame seen";
    std::string s = "at map " + (f->atMap ? describe(*f->atMap) : std::string("never mapped")) + ", then";
    for (const Rect& r : f->afterMap) s += " " + describe(r);
    return s;
}

class PreMapPlacement : public ProgramFixture<::testing::TestWithParam<WindowManager>> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open(GetParam()));
        watch = std::make_unique<FrameWatch>(desk->display());
        ASSERT_TRUE(program->start()) << program->output();
        // A trusted pass has published what new windows get.
        ASSERT_TRUE(program->sync());
        wa = desk->workArea().value_or(Rect());
        ASSERT_GT(wa.width(), 0);
    }
    bool maximizedState(xcb_window_t w) {
        const auto states = desk->atomsOf(w, "_NET_WM_STATE");
        const auto has = [&](const char* name) {
            return std::find(states.begin(), states.end(), desk->atom(name)) != states.end();
        };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    std::unique_ptr<FrameWatch> watch;
    Rect wa;
};

// openbox and xfwm4 map a window whose state asks for maximized at the work area; icewm pushes
// the borders off the screen and fluxbox maximizes only after the map, so there the program
// writes nothing before the map and places the window at its first sight.
TEST_P(PreMapPlacement, ANewTerminalIsMappedAtTheWorkAreaAndADialogAtItsOwnSize) {
    const bool beforeMap = GetParam() == WindowManager::openbox || GetParam() == WindowManager::xfwm4;
    auto xterm = desk->launch({"xterm"});
    ASSERT_TRUE(xterm);
    ASSERT_TRUE(program->sync(2));
    const auto frameId = desk->frameOf(xterm->window);
    ASSERT_TRUE(frameId);
    const FrameWatch::Frame* f = watch->frame(*frameId);
    ASSERT_TRUE(f && f->atMap) << story(f);
    if (!beforeMap) {
        EXPECT_FALSE(maximizedState(xterm->window));
        EXPECT_FALSE(fills(*f->atMap, wa)) << story(f);
        EXPECT_TRUE(eventually([&] { return fills(desk->outerFrame(xterm->window).value_or(Rect()), wa); },
                               10, [&] { return describe(desk->outerFrame(xterm->window)); }));
        return;
    }
    // xterm asks for 484x316 by itself: anything at the work area at its map was placed before.
    EXPECT_TRUE(fills(*f->atMap, wa)) << story(f) << " work area " << describe(wa);
    for (const Rect& r : f->afterMap) EXPECT_TRUE(fills(r, wa)) << story(f) << " work area " << describe(wa);
    EXPECT_TRUE(maximizedState(xterm->window));
    // The engine met it at its target and wrote nothing.
    EXPECT_EQ(program->count("apply \"xterm\""), 0) << program->log();

    HelperWindow dialog;
    dialog.type = "DIALOG";
    dialog.title = "a dialog";
    const xcb_window_t d = desk->createWindow(dialog);
    ASSERT_TRUE(program->sync(2));
    const auto dialogFrame = desk->outerFrame(d);
    ASSERT_TRUE(dialogFrame);
    EXPECT_LT(dialogFrame->width(), wa.width() / 2) << describe(dialogFrame);
    EXPECT_LT(dialogFrame->height(), wa.height() / 2) << describe(dialogFrame);
    EXPECT_FALSE(maximizedState(d));
}

TEST_P(PreMapPlacement, NothingIsWrittenBeforeTheMapWhilePaused) {
    ASSERT_EQ(program->control("pause").status, 0);
    auto xterm = desk->launch({"xterm"});
    ASSERT_TRUE(xterm);
    ASSERT_TRUE(program->sync());
    EXPECT_FALSE(maximizedState(xterm->window));
    const auto frameId = desk->frameOf(xterm->window);
    ASSERT_TRUE(frameId);
    const FrameWatch::Frame* f = watch->frame(*frameId);
    ASSERT_TRUE(f && f->atMap) << story(f);
    EXPECT_FALSE(fills(*f->atMap, wa)) << story(f);
}

INSTANTIATE_TEST_SUITE_P(Managers, PreMapPlacement, ::testing::ValuesIn(availableManagers()),
                         [](const auto& info) { return wmName(info.param); });

}  // namespace
}  // namespace ostrel::e2e
