// Hiding the tray icon until the pointer reaches the top strip of its display.
#include <gtest/gtest.h>

#include "menubar/MenubarFixture.h"

namespace ostrel::test {
namespace {

// Display space: y grows upward, so the top panel of a 1080-high display ends at y = 1048.
constexpr double inStripY = 1060;
constexpr double outsideY = 500;

struct AutoHide : ::testing::Test {
    MenubarFixture f;

    void startWith(double delay) {
        f.defaults.setBool("autoHideIcon", true);
        f.defaults.setDouble("unhideDelay", delay);
        f.start();
    }
    // Moves the pointer and delivers the mouse-moved event.
    void pointerTo(double y) {
        f.displays.pointer = {800, y};
        f.input.fire(InputEventType::mouseMoved);
    }
    bool visible() { return f.item().visible; }
};

TEST_F(AutoHide, NoDelayShowsAndHidesAtOnce) {
    startWith(0);
    EXPECT_FALSE(visible());  // the pointer starts outside the strip
    pointerTo(inStripY);
    EXPECT_TRUE(visible());
    pointerTo(outsideY);
    EXPECT_FALSE(visible());
    EXPECT_EQ(f.mainQueue.activeTimerCount(), 1u);  // only the icon timer
}

TEST_F(AutoHide, DelayCountsFromTheFirstEvaluationInTheStrip) {
    startWith(3);
    f.mainQueue.advance(3);
    ASSERT_FALSE(visible());

    pointerTo(inStripY);
    f.mainQueue.advance(1.5);
    pointerTo(inStripY + 5);  // later movements do not restart the delay
    f.mainQueue.advance(1.4);
    EXPECT_FALSE(visible());
    f.mainQueue.advance(0.1);
    EXPECT_TRUE(visible());
}

TEST_F(AutoHide, LeavingTheStripBeforeTheDelayCancelsTheShow) {
    startWith(3);
    f.mainQueue.advance(3);
    pointerTo(inStripY);
    f.mainQueue.advance(2);
    pointerTo(outsideY);
    f.mainQueue.advance(10);
    EXPECT_FALSE(visible());
}

TEST_F(AutoHide, LeavingWhileShownHidesAfterTheDelayUnlessThePointerComesBack) {
    startWith(3);
    pointerTo(inStripY);
    f.mainQueue.advance(3);
    ASSERT_TRUE(visible());

    pointerTo(outsideY);
    f.mainQueue.advance(2);
    pointerTo(inStripY);
    f.mainQueue.advance(5);
    EXPECT_TRUE(visible());

    pointerTo(outsideY);
    f.mainQueue.advance(2.9);
    EXPECT_TRUE(visible());
    f.mainQueue.advance(0.1);
    EXPECT_FALSE(visible());
}

TEST(IconAutoHideZone, StripIsThePanelPlusTwoPoints) {
    ScreenInfo panel;  // 32-point top panel
    panel.frame = Rect(0, 0, 1920, 1080);
    panel.visibleFrame = Rect(0, 40, 1920, 1008);  // a bottom dock too; only the top counts
    ScreenInfo bare;                               // no top panel: 24 + 2 points
    bare.frame = Rect(1920, 0, 1280, 1024);
    bare.visibleFrame = Rect(1920, 0, 1280, 1024);
    ScreenInfo thin;  // a 1-point gap counts as no panel
    thin.frame = Rect(0, 1080, 1000, 800);
    thin.visibleFrame = Rect(0, 1080, 1000, 799);
    const std::vector<ScreenInfo> screens = {panel, bare, thin};

    struct Case {
        Point pointer;
        bool inStrip;
    };
    const std::vector<Case> cases = {
        {{10, 1046}, true},                         // 2 points below the panel
        {{10, 1045}, false},                        // 3 points below
        {{1919, 1079}, true},                       // anywhere along the width
        {{2500, 998}, true},                        // bare display: top 26 points
        {{2500, 997}, false}, {{500, 1854}, true},  // thin gap: 1880 - 26
        {{500, 1853}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusItemController::isInTopStrip(c.pointer, screens, panel), c.inStrip)
            << c.pointer.x << "," << c.pointer.y;
    }
    // Off every display: the main display decides; without one the pointer is outside.
    EXPECT_FALSE(StatusItemController::isInTopStrip({5000, 1000}, screens, panel));
    EXPECT_TRUE(StatusItemController::isInTopStrip({5000, 1000}, screens, bare));
    EXPECT_FALSE(StatusItemController::isInTopStrip({5000, 1070}, {}, std::nullopt));
    // The maximum edges belong to the next display, not to this one.
    EXPECT_FALSE(StatusItemController::isInTopStrip({10, 1080}, {panel}, std::nullopt));
}

TEST_F(AutoHide, OpenMenuKeepsTheIconShownAndClosingReEvaluates) {
    startWith(0);
    pointerTo(inStripY);
    f.item().opened();
    pointerTo(outsideY);
    f.mainQueue.advance(5);
    EXPECT_TRUE(visible());
    f.item().closed();
    EXPECT_FALSE(visible());
}

TEST_F(AutoHide, TurningItOffShowsTheIconAtOnceWhateverTheDelay) {
    startWith(10);
    f.mainQueue.advance(10);
    ASSERT_FALSE(visible());
    f.controller->toggleAutoHide();
    EXPECT_TRUE(visible());
    EXPECT_TRUE(f.input.monitors.empty());
    f.mainQueue.advance(20);
    EXPECT_TRUE(visible());
}

TEST_F(AutoHide, WithoutMonitorsTheOnceASecondTimerStillShowsAndHides) {
    f.input.refuseAll = true;
    startWith(0);
    EXPECT_TRUE(f.input.monitors.empty());
    f.displays.pointer = {800, inStripY};
    f.mainQueue.advance(0.9);
    EXPECT_FALSE(visible());
    f.mainQueue.advance(0.1);
    EXPECT_TRUE(visible());
}

TEST_F(AutoHide, VisibilityIsWrittenOnlyWhenItChanges) {
    startWith(0);
    const int writes = f.item().setVisibleCount;
    for (int i = 0; i < 5; ++i) pointerTo(outsideY - i);
    f.mainQueue.advance(3);
    EXPECT_EQ(f.item().setVisibleCount, writes);
}

}  // namespace
}  // namespace ostrel::test
