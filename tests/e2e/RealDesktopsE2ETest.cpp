// The whole program on desktops as users have them: a manager's own panel, message boxes, and
// applications whose windows name their desktop entry only by class or by program.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "RunningProgram.h"

namespace ostrel::e2e {
namespace {

using namespace std::chrono_literals;

// A terminal fills when it is at the area's top-left and short of it by less than a few cells
// (it sizes in whole rows and columns).
bool fillsInCells(const std::optional<Rect>& f, const Rect& area) {
    return f && std::fabs(f->minX() - area.minX()) <= 1 && std::fabs(f->minY() - area.minY()) <= 1 &&
           f->width() <= area.width() + 1 && f->height() <= area.height() + 1 &&
           f->width() >= area.width() - 48 && f->height() >= area.height() - 48;
}

// A small utility's place: centred across the area, and narrower than most of it.
bool centredNarrow(const std::optional<Rect>& f, const Rect& area) {
    return f && std::fabs((f->minX() + f->maxX()) / 2 - (area.minX() + area.maxX()) / 2) <= 2 &&
           f->width() < area.width() * 0.8;
}

// Waits until the window's frame stands in the area as `placed` says; says where it is when it
// does not get there.
bool comesTo(XDesktop& desk, xcb_window_t w, const Rect& area,
             bool (*placed)(const std::optional<Rect>&, const Rect&)) {
    return eventually([&] { return placed(desk.outerFrame(w), area); }, 15,
                      [&] { return describe(desk.outerFrame(w)) + " in " + describe(area); });
}

// The client of the desktop whose frame lies against the screen's right edge: fvwm3's panel.
std::optional<xcb_window_t> rightEdgeClient(XDesktop& desk) {
    for (xcb_window_t w : desk.clientList()) {
        auto f = desk.outerFrame(w);
        if (f && f->maxX() >= 1919 && f->width() < 400) return w;
    }
    return std::nullopt;
}

TEST(ProgramOnRealDesktops, Fvwm3PanelIsLeftAloneWhileAnXtermFills) {
    XDesktop desk({.wm = WindowManager::fvwm3});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    std::optional<xcb_window_t> panel;
    ASSERT_TRUE(eventually([&] { return (panel = rightEdgeClient(desk)).has_value(); }, 10));
    const auto panelFrame = desk.outerFrame(*panel);
    ASSERT_TRUE(panelFrame);

    RunningProgram program(desk);
    ASSERT_TRUE(program.start()) << program.output();
    auto xterm = desk.launch({"xterm"});
    ASSERT_TRUE(xterm);
    const Rect wa = desk.workArea().value_or(Rect());
    ASSERT_LT(wa.width(), 1920) << "fvwm3's panel reserves its column: " << describe(wa);
    EXPECT_TRUE(comesTo(desk, xterm->window, wa, fillsInCells)) << program.log();
    EXPECT_TRUE(stays(program, desk, *panel, *panelFrame)) << program.log();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

TEST(ProgramOnRealDesktops, MetacityMessageBoxKeepsItsSize) {
    XDesktop desk({.wm = WindowManager::metacity});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    RunningProgram program(desk);
    ASSERT_TRUE(program.start()) << program.output();
    auto box = desk.launch({"xmessage", "-center", "Backup finished"});
    auto logo = desk.launch({"xlogo"});
    ASSERT_TRUE(box && logo);
    const auto boxFrame = desk.outerFrame(box->window);
    ASSERT_TRUE(boxFrame);
    // Its own size is a few lines of text (the program may have placed it already).
    EXPECT_LT(boxFrame->width(), 600) << program.log();
    EXPECT_LT(boxFrame->height(), 400) << program.log();
    const Rect wa = desk.workArea().value_or(Rect());
    // The program is at work here: the ordinary window fills.
    EXPECT_TRUE(eventually([&] { return near(desk.outerFrame(logo->window).value_or(Rect()), wa); }, 15))
        << program.log();
    // The box stays at its own size, wherever the fixed-size handling puts it.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(program.sync());
        auto f = desk.outerFrame(box->window);
        ASSERT_TRUE(f);
        ASSERT_NEAR(f->width(), boxFrame->width(), 1) << program.log();
        ASSERT_NEAR(f->height(), boxFrame->height(), 1) << program.log();
    }
    EXPECT_EQ(program.stop(), 0) << program.output();
}

TEST(ProgramOnRealDesktops, GalculatorIsTheExcludedUtilityUnderTheIdOfItsEntry) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    RunningProgram program(desk);
    ASSERT_TRUE(program.start()) << program.output();
    auto calc = desk.launch({"galculator"});
    auto xcalc = desk.launch({"xcalc"});
    ASSERT_TRUE(calc && xcalc);
    const Rect wa = desk.workArea().value_or(Rect());
    ASSERT_TRUE(program.log().find("galculator") != std::string::npos) << "seeded: " << program.log();
    // A built-in utility is centred near the top (never stretched over the work area), and the
    // only id ever stored for it is its entry's.
    EXPECT_TRUE(comesTo(desk, calc->window, wa, centredNarrow)) << program.log();
    EXPECT_TRUE(stays(program, desk, calc->window, desk.outerFrame(calc->window).value_or(Rect())));
    // xcalc has no entry: its class is on the list of utilities.
    EXPECT_TRUE(comesTo(desk, xcalc->window, wa, centredNarrow)) << program.log();
    EXPECT_EQ(program.stop(), 0);
    const std::string settings = readWhole(program.settingsPath()).value_or("");
    EXPECT_NE(settings.find("\"galculator\""), std::string::npos) << settings;
    EXPECT_EQ(settings.find("Galculator"), std::string::npos) << settings;
}

// On a large monitor windows are focus-sized, but terminals fill it. Debian's xterm entry is
// "debian-xterm", on no list of terminals: its category says what it is.
TEST(ProgramOnRealDesktops, XtermFillsALargeMonitorAsATerminal) {
    XDesktop desk({.wm = WindowManager::openbox, .width = 3840, .height = 2160});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    RunningProgram program(desk);
    ASSERT_TRUE(program.start()) << program.output();
    auto xterm = desk.launch({"xterm"});
    ASSERT_TRUE(xterm);
    const Rect wa = desk.workArea().value_or(Rect());
    EXPECT_TRUE(comesTo(desk, xterm->window, wa, fillsInCells)) << program.log();
    // Accepted at its cell fit: no rewrite every few seconds.
    const int applies = program.count("apply \"");
    ASSERT_TRUE(program.sync(5));
    EXPECT_EQ(program.count("apply \""), applies) << program.log();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
}  // namespace ostrel::e2e
