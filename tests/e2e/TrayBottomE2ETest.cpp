// "Hide Icon Until Hover" with the tray in a panel at the bottom of the screen (trayer), the
// real displays and pointer of the X server, and the icon looked at on screen.
#include <gtest/gtest.h>

#include <QImage>
#include <optional>

#include "e2e/TrayDesktop.h"
#include "e2e/TrayHarness.h"

namespace ostrel::e2e {
namespace {

using Box = ListedWindow;

std::optional<Box> dockedIcon(std::string& seen) { return e2e::dockedIcon(*desktop, /*atTop=*/false, seen); }

// Reads the icon's place afresh each time: trayer may still move a newly docked icon.
bool drawn(std::optional<Box>& icon, bool wanted, std::string& seen) {
    icon = dockedIcon(seen);
    if (!icon) return false;
    const int pixels = drawnPixels(*desktop, *icon);
    seen = std::to_string(pixels) + " pixels of the icon's box drawn";
    return wanted ? pixels > 40 : pixels == 0;
}

void pointerTo(int x, int y) {
    desktop->run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
}

// trayer's panel along the bottom of the screen.
struct BottomTrayer {
    static constexpr bool withSessionBus = false;
    static bool start(TrayDesktop& d) { return d.startTrayer("bottom"); }
    static std::string missing(TrayDesktop& d) { return "trayer did not start: " + d.logTail("trayer"); }
};
using TrayBottom = TraySuite<BottomTrayer>;

TEST_F(TrayBottom, AHiddenIconComesBackUnderThePointerAtTheBottomAndKeepsItsPlace) {
    pointerTo(640, 400);
    TrayHarness tray(/*withRealDisplays=*/true);
    std::string seen;
    std::optional<Box> icon;
    ASSERT_TRUE(
        eventually([&](std::string& last) { return (icon = dockedIcon(last)).has_value(); }, 15, seen, pump))
        << "no docked icon at the bottom; windows of ours: " << seen;
    ASSERT_TRUE(eventually([&](std::string& last) { return drawn(icon, true, last); }, 10, seen, pump))
        << seen;
    const Box shownAt = *icon;

    tray.defaults.setDouble(StatusItemController::unhideDelayKey, 1);
    tray.controller->toggleAutoHide();
    ASSERT_TRUE(eventually(
        [&](std::string& last) {
            last = "strip along edge " + std::to_string(int(tray.controller->stripEdge()));
            return tray.controller->stripEdge() == ScreenEdge::bottom;
        },
        10, seen, pump))
        << seen;
    // Pointer in the middle of the screen: the icon goes blank and its place stays.
    ASSERT_TRUE(eventually([&](std::string& last) { return drawn(icon, false, last); }, 10, seen, pump))
        << seen;
    EXPECT_EQ(icon->x, shownAt.x);
    EXPECT_EQ(icon->w, shownAt.w);

    // On its place in the bottom panel it comes back, and stays while the pointer rests there
    // for longer than the delay.
    pointerTo(icon->x + icon->w / 2, icon->y + icon->h / 2);
    ASSERT_TRUE(eventually([&](std::string& last) { return drawn(icon, true, last); }, 10, seen, pump))
        << seen;
    const auto restUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < restUntil) pump();
    EXPECT_TRUE(drawn(icon, true, seen)) << seen;

    desktop->click(icon->x + icon->w / 2, icon->y + icon->h / 2);
    QMenu* menu = waitForShownMenu(seen);
    ASSERT_NE(menu, nullptr) << seen;
    EXPECT_TRUE(tray.controller->menuIsOpen());
    saveMenuPicture(*desktop, *menu, QRect(icon->x, icon->y, icon->w, icon->h), "tray-menu-bottom");
    ASSERT_TRUE(desktop->typeIntoMenu("Escape")) << "the menu does not hold the keyboard";
    EXPECT_TRUE(eventually(
        [&](std::string& last) {
            last = tray.controller->menuIsOpen() ? "open" : "closed";
            return !tray.controller->menuIsOpen();
        },
        10, seen, pump))
        << seen;
}

}  // namespace
}  // namespace ostrel::e2e
