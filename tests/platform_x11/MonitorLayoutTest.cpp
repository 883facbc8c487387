// Which monitor is primary, what each may use, and how it reads in display space.
#include <gtest/gtest.h>

#include "platform/x11/MonitorLayout.h"

namespace ostrel {
namespace {

MonitorInfo monitor(std::string name, Rect r, bool primary = false) {
    MonitorInfo m;
    m.name = std::move(name);
    m.rect = r;
    m.primary = primary;
    return m;
}

X11Props::Strut top(double height, double x0, double x1) {
    X11Props::Strut s;
    s.top = height;
    s.topStartX = x0;
    s.topEndX = x1;
    return s;
}

TEST(MonitorLayout, PrimaryFirst) {
    auto flagged = MonitorLayout::ordered(
        {monitor("A", Rect(0, 0, 100, 100)), monitor("B", Rect(100, 0, 100, 100), true)});
    EXPECT_EQ(flagged[0].name, "B");
    EXPECT_EQ(flagged[1].name, "A");
    // Xvfb flags none: the one at the root origin leads.
    auto atOrigin =
        MonitorLayout::ordered({monitor("R", Rect(960, 0, 960, 1080)), monitor("L", Rect(0, 0, 960, 1080))});
    EXPECT_EQ(atOrigin[0].name, "L");
    auto neither =
        MonitorLayout::ordered({monitor("X", Rect(10, 0, 10, 10)), monitor("Y", Rect(20, 0, 10, 10))});
    EXPECT_EQ(neither[0].name, "X");
    EXPECT_EQ(MonitorLayout::axOrigin(flagged), (Point{100, 0}));
    EXPECT_EQ(MonitorLayout::axOrigin({}), (Point{0, 0}));
}

TEST(MonitorLayout, VisibleAreas) {
    const Size root{1920, 1080};
    const auto single = monitor("screen", Rect(0, 0, 1920, 1080));
    // One monitor: the work area wins (it also covers bars that carry no strut).
    EXPECT_EQ(MonitorLayout::visibleArea(single, 1, {top(30, 0, 1919)}, root, Rect(0, 0, 1920, 1060)),
              Rect(0, 0, 1920, 1060));
    EXPECT_EQ(MonitorLayout::visibleArea(single, 1, {}, root, std::nullopt), Rect(0, 0, 1920, 1080));

    const auto left = monitor("L", Rect(0, 0, 960, 1080)), right = monitor("R", Rect(960, 0, 960, 1080));
    const std::vector<X11Props::Strut> panelOnRight = {top(40, 960, 1919)};
    EXPECT_EQ(MonitorLayout::visibleArea(left, 2, panelOnRight, root, Rect(0, 40, 1920, 1040)),
              Rect(0, 0, 960, 1080));
    EXPECT_EQ(MonitorLayout::visibleArea(right, 2, panelOnRight, root, Rect(0, 40, 1920, 1040)),
              Rect(960, 40, 960, 1040));
    X11Props::Strut bottomLeft;
    bottomLeft.bottom = 26;
    bottomLeft.bottomStartX = 0;
    bottomLeft.bottomEndX = 959;
    EXPECT_EQ(MonitorLayout::visibleArea(left, 2, {bottomLeft}, root, std::nullopt), Rect(0, 0, 960, 1054));
    // No strut anywhere: the work area clipped to each monitor.
    EXPECT_EQ(MonitorLayout::visibleArea(right, 2, {}, root, Rect(0, 0, 1920, 1060)),
              Rect(960, 0, 960, 1060));
    // Stacked monitors: a top strut of the upper one does not reach the lower one.
    const auto lower = monitor("D", Rect(0, 1080, 1920, 1080));
    EXPECT_EQ(MonitorLayout::visibleArea(lower, 2, {top(30, 0, 1919)}, Size{1920, 2160}, std::nullopt),
              Rect(0, 1080, 1920, 1080));
    // A strut that would eat the whole monitor is ignored.
    EXPECT_EQ(MonitorLayout::visibleArea(left, 2, {top(5000, 0, 1919)}, root, std::nullopt),
              Rect(0, 0, 960, 1080));
}

TEST(MonitorLayout, DisplaySpaceNumbersAndBuiltIn) {
    // The primary's bottom-left is the origin, y upward; a monitor above it has a higher y.
    const Rect primary(0, 1080, 1920, 1080);
    EXPECT_EQ(MonitorLayout::toDisplaySpace(primary, primary), Rect(0, 0, 1920, 1080));
    EXPECT_EQ(MonitorLayout::toDisplaySpace(Rect(0, 0, 2560, 1080), primary), Rect(0, 1080, 2560, 1080));
    EXPECT_EQ(MonitorLayout::toDisplaySpace(Rect(0, 1110, 1920, 1050), primary), Rect(0, 0, 1920, 1050));

    EXPECT_EQ(MonitorLayout::displayNumber("DP-1"), MonitorLayout::displayNumber("DP-1"));
    EXPECT_NE(MonitorLayout::displayNumber("DP-1"), MonitorLayout::displayNumber("DP-2"));
    EXPECT_NE(MonitorLayout::displayNumber(""), 0u);
    for (const char* name : {"eDP-1", "LVDS1", "dsi-0"})
        EXPECT_TRUE(MonitorLayout::isBuiltInName(name)) << name;
    for (const char* name : {"DP-1", "HDMI-A-1", "screen", "ED"})
        EXPECT_FALSE(MonitorLayout::isBuiltInName(name)) << name;

    auto screens =
        MonitorLayout::screens({monitor("L", Rect(0, 0, 960, 1080)), monitor("R", Rect(960, 0, 960, 1080))},
                               {top(40, 960, 1919)}, Size{1920, 1080}, std::nullopt);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1].frame, Rect(960, 0, 960, 1080));
    EXPECT_EQ(screens[1].visibleFrame, Rect(960, 0, 960, 1040));
    EXPECT_EQ(screens[0].displayNumber, MonitorLayout::displayNumber("L"));
}

}  // namespace
}  // namespace ostrel
