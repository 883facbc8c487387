// The tray icon and its menu under an XEmbed tray host (trayer) on a private X server.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QSlider>
#include <QWidgetAction>
#include <optional>

#include "e2e/TrayDesktop.h"
#include "e2e/TrayHarness.h"

namespace ostrel::e2e {
namespace {

using Box = ListedWindow;

std::optional<Box> dockedIcon(std::string& seen) { return e2e::dockedIcon(*desktop, /*atTop=*/true, seen); }

// Waits until our icon is docked and drawn where the server's tree says it is: trayer may
// still move a newly docked icon, and a click at a place read before that lands beside it.
bool iconSettled(std::optional<Box>& icon, std::string& seen) {
    return eventually(
        [&](std::string& last) {
            icon = dockedIcon(last);
            if (!icon) return false;
            const int pixels = drawnPixels(*desktop, *icon);
            last = std::to_string(pixels) + " pixels of the icon's box drawn; windows of ours: " + last;
            // Read again after the screenshot: the box has not moved while it was taken.
            std::string again;
            const auto now = dockedIcon(again);
            return pixels > 40 && now && now->x == icon->x && now->y == icon->y && now->w == icon->w &&
                   now->h == icon->h;
        },
        15, seen, pump);
}

// trayer's panel at the top of the screen.
struct TopTrayer {
    static constexpr bool withSessionBus = false;
    static bool start(TrayDesktop& d) { return d.startTrayer(); }
    static std::string missing(TrayDesktop& d) { return "trayer did not start: " + d.logTail("trayer"); }
};
using TrayXEmbed = TraySuite<TopTrayer>;

TEST_F(TrayXEmbed, IconDocksAndAClickOpensTheMenuTheModelDescribes) {
    TrayHarness tray;
    std::string seen;
    std::optional<Box> icon;
    ASSERT_TRUE(iconSettled(icon, seen)) << "no docked icon: " << seen;

    desktop->click(icon->x + icon->w / 2, icon->y + icon->h / 2);
    QMenu* menu = waitForShownMenu(seen);
    ASSERT_NE(menu, nullptr) << seen;
    EXPECT_TRUE(tray.controller->menuIsOpen());
    // Keep a picture of it.
    const QRect iconBox(icon->x, icon->y, icon->w, icon->h);
    ASSERT_TRUE(saveMenuPicture(*desktop, *menu, iconBox, "tray-menu-xembed"));

    EXPECT_EQ(rowsOf(*menu), rowsOf(tray.controller->menuNeedsUpdate()));

    // The delay row as laid out: 300×24 panel, the slider at 146,3 110×18 holding 2.6 s.
    QWidgetAction* row = nullptr;
    for (QAction* a : menu->actions())
        if (auto* w = qobject_cast<QWidgetAction*>(a)) row = w;
    ASSERT_NE(row, nullptr);
    QWidget* panel = row->defaultWidget();
    EXPECT_EQ(panel->size(), QSize(300, 24));
    auto* slider = panel->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->geometry(), QRect(146, 3, 110, 18));
    EXPECT_DOUBLE_EQ(10.0 * slider->value() / slider->maximum(), 2.6);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.4);

    // Choosing "Pause" closes the menu, pauses the engine and dims the icon.
    QAction* pause = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Pause") pause = a;
    ASSERT_NE(pause, nullptr);
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(pause).center());
    desktop->click(at.x(), at.y());
    ASSERT_TRUE(eventually(
        [&](std::string& last) {
            last = "menu open " + std::to_string(tray.controller->menuIsOpen()) + ", events " +
                   std::to_string(tray.tracker.count("app_paused"));
            return !shownMenu() && !tray.controller->menuIsOpen() && tray.tracker.count("app_paused") == 1;
        },
        10, seen, pump))
        << seen;
    EXPECT_TRUE(tray.engine.paused());
    EXPECT_EQ(tray.controller->lastIconName(), "paused");
}

TEST_F(TrayXEmbed, ARightClickOpensTheMenuAndCtrlQQuitsWhileItIsOpen) {
    TrayHarness tray;
    std::string seen;
    std::optional<Box> icon;
    ASSERT_TRUE(iconSettled(icon, seen)) << "no docked icon: " << seen;
    desktop->click(icon->x + icon->w / 2, icon->y + icon->h / 2, 3);
    QMenu* menu = waitForShownMenu(seen);
    ASSERT_NE(menu, nullptr) << seen;
    ASSERT_EQ(tray.application.terminations, 0);
    ASSERT_TRUE(desktop->typeIntoMenu("ctrl+q")) << "the menu does not hold the keyboard";
    EXPECT_TRUE(eventually(
        [&](std::string& last) {
            last = std::to_string(tray.application.terminations) + " terminations";
            return tray.application.terminations == 1 && !shownMenu();
        },
        10, seen, pump))
        << seen;
}

TEST_F(TrayXEmbed, IconComesBackWhenTheTrayHostRestarts) {
    TrayHarness tray;
    std::string seen;
    ASSERT_TRUE(eventually([&](std::string& last) { return dockedIcon(last).has_value(); }, 15, seen, pump))
        << seen;
    desktop->stopTrayer();
    ASSERT_TRUE(eventually([&](std::string& last) { return !dockedIcon(last).has_value(); }, 10, seen, pump))
        << seen;
    ASSERT_TRUE(desktop->startTrayer()) << desktop->logTail("trayer");
    EXPECT_TRUE(eventually([&](std::string& last) { return dockedIcon(last).has_value(); }, 15, seen, pump))
        << "icon not docked again; windows of ours: " << seen;
}

}  // namespace
}  // namespace ostrel::e2e
