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
