// Hiding the tray icon until the pointer reaches the strip along the edge where the tray is.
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

TEST(IconAutoHideZone, StripIsThePanelAlongTheTrayEdgePlusTwoPoints) {
    ScreenInfo panel;  // 32-point top panel and a 40-point bottom panel
    panel.frame = Rect(0, 0, 1920, 1080);
    panel.visibleFrame = Rect(0, 40, 1920, 1008);
    ScreenInfo bare;  // no panel at all: 24 + 2 points along any edge
    bare.frame = Rect(1920, 0, 1280, 1024);
    bare.visibleFrame = Rect(1920, 0, 1280, 1024);
    ScreenInfo thin;  // a 1-point gap counts as no panel
    thin.frame = Rect(0, 1080, 1000, 800);
    thin.visibleFrame = Rect(0, 1080, 1000, 799);
    ScreenInfo sides;  // 48-point panels on the left and the right
    sides.frame = Rect(-2000, 0, 2000, 1000);
    sides.visibleFrame = Rect(-1952, 0, 1904, 1000);
    const std::vector<ScreenInfo> screens = {panel, bare, thin, sides};

    struct Case {
        ScreenEdge edge;
        Point pointer;
        bool inStrip;
    };
    using E = ScreenEdge;
    const std::vector<Case> cases = {
        {E::top, {10, 1046}, true},      // 2 points below the top panel
        {E::top, {10, 1045}, false},     // 3 points below
        {E::top, {1919, 1079}, true},    // anywhere along the width
        {E::bottom, {10, 41}, true},     // 2 points above the bottom panel
        {E::bottom, {10, 42}, false},    // 3 points above
        {E::bottom, {1919, 0}, true},    // the lowest row belongs to the display
        {E::top, {2500, 998}, true},     // bare display: 26 points
        {E::top, {2500, 997}, false},    //
        {E::bottom, {2500, 25}, true},   //
        {E::bottom, {2500, 26}, false},  //
        {E::top, {500, 1854}, true},     // thin gap: 1880 - 26
        {E::top, {500, 1853}, false},    //
        {E::left, {-1951, 500}, true},   // 48 + 2 from the left
        {E::left, {-1950, 500}, false},  //
        {E::right, {-51, 500}, false},   // 48 + 2 from the right
        {E::right, {-50, 500}, true},    //
        {E::right, {1893, 500}, false},  // the right strip of the top-panel display is 26
        {E::right, {1894, 500}, true},   //
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusItemController::isInTrayStrip(c.pointer, c.edge, screens, panel), c.inStrip)
            << int(c.edge) << ": " << c.pointer.x << "," << c.pointer.y;
    }
    // Off every display: the main display decides; without one the pointer is outside.
    EXPECT_FALSE(StatusItemController::isInTrayStrip({5000, 1000}, E::top, screens, panel));
    EXPECT_TRUE(StatusItemController::isInTrayStrip({5000, 1000}, E::top, screens, bare));
    EXPECT_FALSE(StatusItemController::isInTrayStrip({5000, 1070}, E::top, {}, std::nullopt));
    // The maximum edges belong to the next display, not to this one.
    EXPECT_FALSE(StatusItemController::isInTrayStrip({10, 1080}, E::top, {panel}, std::nullopt));
}

TEST(IconAutoHideZone, TrayEdgeIsTheIconsElseTheOnlyPanelEdgeElseTheTop) {
    auto screen = [](Rect visible) {
        ScreenInfo s;
        s.frame = Rect(0, 0, 1280, 800);
        s.visibleFrame = visible;
        return s;
    };
    using E = ScreenEdge;
    const auto bottomOnly = screen(Rect(0, 32, 1280, 768));
    const auto both = screen(Rect(0, 32, 1280, 736));
    EXPECT_EQ(StatusItemController::trayEdge(std::nullopt, bottomOnly), E::bottom);
    EXPECT_EQ(StatusItemController::trayEdge(std::nullopt, screen(Rect(0, 0, 1280, 770))), E::top);
    EXPECT_EQ(StatusItemController::trayEdge(std::nullopt, screen(Rect(48, 0, 1232, 800))), E::left);
    EXPECT_EQ(StatusItemController::trayEdge(std::nullopt, screen(Rect(0, 0, 1232, 800))), E::right);
    EXPECT_EQ(StatusItemController::trayEdge(std::nullopt, both), E::top);  // which one: unknown
    EXPECT_EQ(StatusItemController::trayEdge(std::nullopt, screen(Rect(0, 0, 1280, 800))), E::top);
    EXPECT_EQ(StatusItemController::trayEdge(std::nullopt, std::nullopt), E::top);
    EXPECT_EQ(StatusItemController::trayEdge(E::bottom, both), E::bottom);
    EXPECT_EQ(StatusItemController::trayEdge(E::right, bottomOnly), E::right);
}

// The usual Linux desktop: the panel, with the tray, at the bottom.
struct BottomPanel : AutoHide {
    static constexpr double onTheIconY = 12;  // display space: the panel is y 0..32

    BottomPanel() { f.displays.showOne(Rect(0, 0, 1920, 1080), Rect(0, 32, 1920, 1048)); }
};

TEST_F(BottomPanel, TheIconComesBackWhereThePanelIsAndStaysUnderThePointer) {
    startWith(2);
    EXPECT_EQ(f.controller->stripEdge(), ScreenEdge::bottom);
    f.mainQueue.advance(2);
    ASSERT_FALSE(visible());
    pointerTo(1070);  // the top strip is nothing special here
    f.mainQueue.advance(5);
    EXPECT_FALSE(visible());
    pointerTo(onTheIconY);
    f.mainQueue.advance(2);
    ASSERT_TRUE(visible());
    // Resting on the icon, moved or not, it stays.
    f.mainQueue.advance(10);
    pointerTo(onTheIconY + 1);
    f.mainQueue.advance(10);
    EXPECT_TRUE(visible());
}

TEST_F(BottomPanel, APendingHideOrShowChecksThePointerAgainWhenItIsDue) {
    startWith(3);
    pointerTo(onTheIconY);
    f.mainQueue.advance(3);
    ASSERT_TRUE(visible());
    pointerTo(500);
    // Back on the icon without a movement reported (a warp): the hide does not happen.
    f.mainQueue.advance(0.5);
    f.displays.pointer = {800, onTheIconY};
    f.mainQueue.advance(0.4);  // before the next once-a-second evaluation
    f.mainQueue.advance(2.1);
    EXPECT_TRUE(visible());
}

TEST_F(BottomPanel, TheIconsOwnPlaceWinsOverThePanels) {
    f.defaults.setBool("autoHideIcon", true);
    f.bar.itemEdge = ScreenEdge::right;
    f.start();
    EXPECT_EQ(f.controller->stripEdge(), ScreenEdge::right);
    pointerTo(onTheIconY);
    EXPECT_FALSE(visible());
    f.displays.pointer = {1900, 500};
    f.input.fire(InputEventType::mouseMoved);
    EXPECT_TRUE(visible());
}

TEST_F(BottomPanel, PointerMovementsReadTheDisplaysOnlyOnceASecond) {
    startWith(0);
    const int reads = f.displays.screensCalls;
    for (int i = 0; i < 200; ++i) pointerTo(i % 2 ? onTheIconY : 500);
    EXPECT_EQ(f.displays.screensCalls, reads);
    f.mainQueue.advance(1);
    EXPECT_EQ(f.displays.screensCalls, reads + 1);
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
