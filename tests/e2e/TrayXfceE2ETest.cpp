// The tray icon under xfce4-panel's notification area (a StatusNotifierItem host), whose right
// click shows the panel's own menu for an item that offers none.
#include <gtest/gtest.h>

#include <QImage>
#include <optional>

#include "e2e/TrayDesktop.h"
#include "e2e/TrayHarness.h"

namespace ostrel::e2e {
namespace {

struct XfcePanel {
    static constexpr bool withSessionBus = true;
    static bool start(TrayDesktop& d) { return d.startXfcePanel(); }
    static std::string missing(TrayDesktop& d) {
        return "xfce4-panel did not start: " + d.logTail("xfce4-panel");
    }
};
using TrayXfce = TraySuite<XfcePanel>;

// The icon in the panel along the bottom: the middle of the pixels of the active badge's fill.
std::optional<QPoint> iconOnScreen(std::string& seen) {
    const auto file = desktop->directory() / "panel.png";
    if (!desktop->screenshot(file)) return std::nullopt;
    const QImage screen(QString::fromStdString(file.string()));
    long sx = 0, sy = 0, n = 0;
    for (int y = screen.height() - 40; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (std::abs(c.red() - 31) < 12 && std::abs(c.green() - 111) < 12 &&
                std::abs(c.blue() - 178) < 12) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    seen = std::to_string(n) + " pixels of the badge in the panel";
    if (n < 20) return std::nullopt;
    return QPoint(int(sx / n), int(sy / n));
}

// The tallest mapped popup of the panel: a menu, when one is open.
int panelMenuHeight(std::string& seen) {
    // The notification area runs in the panel's plugin wrapper.
    int tallest = 0;
    for (const ListedWindow& popup : desktop->listWindows("grep -E '\\(\"(xfce4-panel|wrapper-2.0)\"'", seen))
        if (popup.h > 60 && popup.h < 700 && popup.w < 700 && desktop->viewable(popup.id))
            tallest = std::max(tallest, popup.h);
    return tallest;
}

TEST_F(TrayXfce, ARightClickOpensTheProgramsMenuNotThePanels) {
    TrayHarness tray;
    std::string seen;
    std::optional<QPoint> icon;
    ASSERT_TRUE(eventually([&](std::string& last) { return (icon = iconOnScreen(last)).has_value(); }, 20,
                           seen, pump))
        << seen << desktop->logTail("xfce4-panel");
    ASSERT_EQ(panelMenuHeight(seen), 0) << seen;

    // The panel reads the item's menu a moment after the item appears; until then a right
    // click shows the panel's own menu (five short rows; the program's has more than fifteen).
    int height = 0;
    ASSERT_TRUE(eventually(
        [&](std::string& last) {
            desktop->click(icon->x(), icon->y(), 3);
            std::string opened;
            eventually([&](std::string& l) { return (height = panelMenuHeight(l)) > 0; }, 3, opened, pump);
            last = "menu height " + std::to_string(height);
            if (height > 300) return true;
            if (height > 0) desktop->run("xdotool key Escape");
            return false;
        },
        20, seen, pump))
        << seen;
    for (int i = 0; i < 25; ++i) pump();
    desktop->screenshot(std::filesystem::path(OSTREL_ARTEFACT_DIR) / "tray-menu-xfce-rightclick.png");

    ASSERT_TRUE(desktop->typeIntoMenu("Down Return")) << "the panel's menu does not hold the keyboard";
    EXPECT_TRUE(tray.pausedOnce(seen)) << seen;
}

}  // namespace
}  // namespace ostrel::e2e
