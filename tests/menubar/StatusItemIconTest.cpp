// The tray icon: tool tip, warn/paused/active state, dimming, and the once-a-second refresh.
#include <gtest/gtest.h>

#include "menubar/MenubarFixture.h"

namespace ostrel::test {
namespace {

TEST(StatusItemIcon, StateFollowsTrustAndPauseAndIsRedrawnOnlyOnChange) {
    MenubarFixture f;
    auto& controller = f.start();
    auto& item = f.item();
    EXPECT_EQ(controller.lastIconName(), "active");
    EXPECT_EQ(item.toolTip, "Ostrel: active \u2014 keeping windows maximized");
    EXPECT_EQ(item.icon, StatusIcon::elephant);
    EXPECT_EQ(item.description, "Ostrel");
    EXPECT_FALSE(item.dimmed);

    // Pausing from the menu dims the icon at once, resuming undims it at once.
    controller.togglePause();
    EXPECT_EQ(controller.lastIconName(), "paused");
    EXPECT_TRUE(item.dimmed);
    EXPECT_EQ(item.toolTip, "Ostrel: paused \u2014 windows are left alone");
    controller.togglePause();
    EXPECT_EQ(controller.lastIconName(), "active");
    EXPECT_FALSE(item.dimmed);
    EXPECT_EQ(item.setIconCount, 3);

    // Losing trust shows the warning, undimmed even while paused, within a second.
    f.engine._paused = true;
    f.trust.trusted = false;
    f.mainQueue.advance(1.0);
    EXPECT_EQ(controller.lastIconName(), "warn");
    EXPECT_EQ(item.icon, StatusIcon::warn);
    EXPECT_EQ(item.description, "Ostrel: no supported window manager");
    EXPECT_EQ(item.toolTip, "Ostrel: cannot manage windows \u2014 no supported window manager is running");
    EXPECT_FALSE(item.dimmed);

    // Nothing changes: nothing is redrawn, however long the timer runs.
    const int redraws = item.setIconCount;
    f.mainQueue.advance(5.0);
    EXPECT_EQ(item.setIconCount, redraws);

    f.trust.trusted = true;
    f.mainQueue.advance(1.0);
    EXPECT_EQ(controller.lastIconName(), "paused");
    EXPECT_TRUE(item.dimmed);
}

// Standing aside for a tiling manager is chosen, not broken: the elephant, dimmed like a pause,
// with a tool tip that names the manager; never the warning, paused or not.
TEST(StatusItemIcon, StandingAsideShowsTheDimmedElephantNotTheWarning) {
    MenubarFixture f;
    auto& controller = f.start();
    auto& item = f.item();
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        f.engine._paused = paused;
        f.trust.trusted = false;
        f.trust.tiler = "i3";
        f.mainQueue.advance(1.0);
        EXPECT_EQ(controller.lastIconName(), "aside");
        EXPECT_EQ(item.icon, StatusIcon::elephant);
        EXPECT_EQ(item.description, "Ostrel");
        EXPECT_TRUE(item.dimmed);
        EXPECT_EQ(item.toolTip, "Ostrel: standing aside \u2014 i3 arranges the windows");
        // The menu's state line still says so.
        EXPECT_EQ(controller.menuNeedsUpdate().front().title,
                  "Ostrel: stands aside for a tiling manager (i3)");

        // A manager that gives no name; then one that stops arranging windows itself.
        f.trust.tiler = "";
        f.mainQueue.advance(1.0);
        EXPECT_EQ(item.toolTip, "Ostrel: standing aside \u2014 the window manager arranges the windows");
        f.trust.tiler.reset();
        f.mainQueue.advance(1.0);
        EXPECT_EQ(controller.lastIconName(), "warn");
        EXPECT_EQ(item.icon, StatusIcon::warn);
        f.trust.trusted = true;
        f.mainQueue.advance(1.0);
        EXPECT_EQ(controller.lastIconName(), paused ? "paused" : "active");
    }
}

TEST(StatusItemIcon, ClosingTheMenuRefreshesTheIcon) {
    MenubarFixture f;
    auto& controller = f.start();
    f.item().opened();
    f.engine._paused = true;  // changed elsewhere while the menu was open
    f.item().closed();
    EXPECT_EQ(controller.lastIconName(), "paused");
}

TEST(StatusItemIcon, AnItemWithoutButtonGetsNoIconOrToolTip) {
    MenubarFixture f;
    f.bar.itemHasButton = false;
    auto& controller = f.start();
    f.mainQueue.advance(2.0);
    EXPECT_EQ(f.item().setIconCount, 0);
    EXPECT_EQ(f.item().toolTip, "");
    EXPECT_EQ(controller.lastIconName(), "");
    EXPECT_FALSE(controller.menuNeedsUpdate().empty());
}

TEST(StatusItemIcon, DestroyedControllerLeavesNoTimerMonitorOrCallback) {
    MenubarFixture f;
    f.defaults.setBool("autoHideIcon", true);
    f.defaults.setDouble("unhideDelay", 3);
    f.start();
    f.mainQueue.runPending();
    ASSERT_EQ(f.input.monitors.size(), 2u);
    ASSERT_GE(f.mainQueue.activeTimerCount(), 2u);  // icon timer and the pending hide
    f.controller.reset();
    EXPECT_TRUE(f.input.monitors.empty());
    EXPECT_EQ(f.mainQueue.activeTimerCount(), 0u);
    f.mainQueue.advance(10);
}

}  // namespace
}  // namespace ostrel::test
