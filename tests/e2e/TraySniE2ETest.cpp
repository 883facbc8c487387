// The tray icon and its menu under a StatusNotifierItem host on a private session bus.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QWidgetAction>
#include <filesystem>
#include <optional>

#include "e2e/TrayDesktop.h"
#include "e2e/TrayHarness.h"

namespace ostrel::e2e {
namespace {

// Qt picks the StatusNotifierItem tray only if a host is registered before its first icon.
struct StatusNotifierHost {
    static constexpr bool withSessionBus = true;
    static bool start(TrayDesktop& d) { return d.startStatusNotifierHost(); }
    static std::string missing(TrayDesktop& d) {
        return "no StatusNotifierItem host: " + d.logTail("watcher") + d.logTail("sni-host");
    }
};
using TraySni = TraySuite<StatusNotifierHost>;

bool registered(std::string& seen) {
    const auto items = desktop->registeredStatusNotifierItems();
    seen = std::to_string(items.size()) + " registered items";
    return !items.empty();
}

// Whether every entry of the watcher's item list answers as a StatusNotifierItem: an entry
// without one is an icon no host can show. The entries that do not, in `seen`.
bool everyListedItemAnswers(std::string& seen) {
    seen.clear();
    for (const std::string& listed : desktop->registeredStatusNotifierItems()) {
        // A bus name, possibly followed by the item's object path; it goes into a command line.
        const bool plain = !listed.empty() && listed.find_first_not_of(
                                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                  "0123456789:._-/") == std::string::npos;
        const std::size_t slash = listed.find('/');
        const std::string name = listed.substr(0, slash);
        const std::string path = slash == std::string::npos ? "/StatusNotifierItem" : listed.substr(slash);
        if (!plain || desktop
                          ->run("gdbus call --session --dest " + name + " --object-path " + path +
                                " --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Id")
                          .empty())
            seen += listed + " does not answer as an item; ";
    }
    return seen.empty();
}

// The host's bar, mapped; with --end its only icon is the square at the bar's right end. The
// host maps the bar before it moves it to the bottom edge, so the place is read anew each time.
std::optional<QPoint> iconCentre(std::string& seen) {
    for (const ListedWindow& bar : desktop->listWindows("grep -F '(\"gtk-sni-tray-standalone\"'", seen))
        if (bar.w > 100 && bar.h >= 16 && desktop->viewable(bar.id))
            return QPoint(bar.x + bar.w - bar.h / 2, bar.y + bar.h / 2);
    return std::nullopt;
}

// Whether the host draws something in the icon's square: pixels that differ from the bar's
// own colour at its left end.
bool iconDrawn(const QPoint& centre, std::string& seen) {
    const auto file = desktop->directory() / "bar.png";
    if (!desktop->screenshot(file)) return false;
    const QImage screen(QString::fromStdString(file.string()));
    const QRgb background = screen.pixel(2, centre.y());
    int differing = 0;
    for (int y = centre.y() - 16; y < centre.y() + 16; ++y)
        for (int x = centre.x() - 16; x < centre.x() + 16; ++x)
            if (screen.valid(x, y) && screen.pixel(x, y) != background) ++differing;
    seen = std::to_string(differing) + " pixels of the icon square at " + std::to_string(centre.x()) + "," +
           std::to_string(centre.y()) + " differ from the bar";
    return differing > 40;
}

// Waits up to `seconds` until the host's bar shows our icon, read where the bar is now; the
// icon's centre in `icon`.
bool iconShown(std::optional<QPoint>& icon, std::string& seen, double seconds = 10) {
    return eventually(
        [&](std::string& last) {
            icon = iconCentre(last);
            if (!icon) last = "no mapped host bar: " + last;
            return icon && iconDrawn(*icon, last);
        },
        seconds, seen, pump);
}

TEST_F(TraySni, AClickOnTheIconOpensOurOwnMenuWithAWorkingDelayRow) {
    TrayHarness tray;
    std::string seen;
    ASSERT_TRUE(eventually(registered, 15, seen, pump)) << seen;
    std::optional<QPoint> icon;
    ASSERT_TRUE(iconShown(icon, seen)) << seen << "\n" << desktop->logTail("sni-host");

    desktop->click(icon->x(), icon->y());
    QMenu* menu = waitForShownMenu(seen);
    ASSERT_NE(menu, nullptr) << seen << desktop->logTail("sni-host");
    EXPECT_TRUE(tray.controller->menuIsOpen());
    const QRect iconSquare(*icon - QPoint(16, 16), QSize(32, 32));
    ASSERT_TRUE(saveMenuPicture(*desktop, *menu, iconSquare, "tray-menu-sni"));

    EXPECT_EQ(rowsOf(*menu), rowsOf(tray.controller->menuNeedsUpdate()));

    // Drag the slider's handle to the right: the delay is stored as it moves, the label follows.
    QSlider* slider = nullptr;
    QLabel* valueLabel = nullptr;
    for (QAction* a : menu->actions()) {
        if (auto* row = qobject_cast<QWidgetAction*>(a)) {
            slider = row->defaultWidget()->findChild<QSlider*>();
            valueLabel = row->defaultWidget()->findChildren<QLabel*>().value(1);
        }
    }
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(valueLabel, nullptr);
    const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
    const double fraction =
        double(slider->value() - slider->minimum()) / (slider->maximum() - slider->minimum());
    const QPoint grip = slider->mapToGlobal(
        QPoint(handle / 2 + int(fraction * (slider->width() - handle)), slider->height() / 2));
    desktop->run("xdotool mousemove " + std::to_string(grip.x()) + " " + std::to_string(grip.y()) +
                 " mousedown 1 sleep 0.1 mousemove_relative 20 0 sleep 0.1 mousemove_relative 20 0 sleep 0.1 "
                 "mouseup 1");
    ASSERT_TRUE(eventually(
        [&](std::string& last) {
            const double stored = tray.defaults.doubleForKey(StatusItemController::unhideDelayKey);
            last = "stored " + std::to_string(stored) + ", label " + valueLabel->text().toStdString();
            return stored > 4 && valueLabel->text().toStdString() == StatusItemController::delayLabel(stored);
        },
        10, seen, pump))
        << seen;
    EXPECT_NE(shownMenu(), nullptr) << "the menu stays open while the slider moves";

    // Closing the menu is reported, which a menu drawn by the host would not do.
    ASSERT_TRUE(desktop->typeIntoMenu("Escape")) << "the menu does not hold the keyboard";
    EXPECT_TRUE(eventually(
        [&](std::string& last) {
            last = tray.controller->menuIsOpen() ? "still open" : "closed";
            return !tray.controller->menuIsOpen() && !shownMenu();
        },
        10, seen, pump))
        << seen;
}

// A menu window of the host: taller than its bar, above the icon.
std::optional<QRect> hostMenuWindow(std::string& seen) {
    for (const ListedWindow& menu : desktop->listWindows("grep -F '(\"gtk-sni-tray-standalone\"'", seen))
        if (menu.w > 100 && menu.h > 150 && desktop->viewable(menu.id))
            return QRect(menu.x, menu.y, menu.w, menu.h);
    return std::nullopt;
}

// Right-clicks the icon and waits a little for the host's menu. The host reads the menu a
// moment after the item appears; a click before that opens none, so callers try again.
bool rightClickOpensHostMenu(const QPoint& icon, std::optional<QRect>& drawnMenu, std::string& seen) {
    desktop->click(icon.x(), icon.y(), 3);
    if (eventually([&](std::string& l) { return (drawnMenu = hostMenuWindow(l)).has_value(); }, 3, seen,
                   pump))
        return true;
    desktop->run("xdotool key Escape");
    return false;
}

TEST_F(TraySni, IconComesBackWhenTheWatcherAndHostRestart) {
    TrayHarness tray;
    std::string seen;
    ASSERT_TRUE(eventually(registered, 15, seen, pump)) << seen;
    std::optional<QPoint> before;
    ASSERT_TRUE(iconShown(before, seen)) << seen;
    desktop->stopStatusNotifierHost();
    ASSERT_TRUE(eventually(
        [&](std::string& last) {
            last = desktop->run(
                "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                "--method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher");
            return last.find("false") != std::string::npos;
        },
        10, seen, pump))
        << "the watcher did not go away: " << seen;
    ASSERT_TRUE(desktop->startStatusNotifierHost())
        << desktop->logTail("watcher") << desktop->logTail("sni-host");
    EXPECT_TRUE(eventually(registered, 15, seen, pump)) << seen;
    std::optional<QPoint> icon;
    ASSERT_TRUE(iconShown(icon, seen, 15)) << seen;
    EXPECT_TRUE(everyListedItemAnswers(seen)) << seen;
    // The host that came back draws the program's menu on a right click as well.
    std::optional<QRect> drawnMenu;
    EXPECT_TRUE(eventually([&](std::string& last) { return rightClickOpensHostMenu(*icon, drawnMenu, last); },
                           20, seen, pump))
        << "no menu from the host that came back: " << seen;
    desktop->run("xdotool key Escape");
}

// Last in this suite: after a restart, gtk-sni-tray-standalone draws no menu for a second item
// of the same process (ctest runs each test in a process of its own).
TEST_F(TraySni, ARightClickOpensTheProgramsMenuDrawnByTheHost) {
    TrayHarness tray;
    std::string seen;
    ASSERT_TRUE(eventually(registered, 15, seen, pump)) << seen;
    std::optional<QPoint> icon;
    ASSERT_TRUE(iconShown(icon, seen)) << seen;
    ASSERT_FALSE(hostMenuWindow(seen).has_value()) << seen;

    // The host reads the menu over D-Bus; the delay row is offered as choices.
    const std::string item = desktop->registeredStatusNotifierItems().front();
    ASSERT_TRUE(eventually(
        [&](std::string& last) {
            // The call comes back into this process, which answers while the command runs.
            last = desktop->run("dbus-send --session --print-reply --dest=" + item +
                                " /MenuBar com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:");
            return last.find("Quit Ostrel") != std::string::npos &&
                   last.find("Show/hide delay") != std::string::npos && last.find("3 s") != std::string::npos;
        },
        10, seen, pump))
        << seen;

    std::optional<QRect> drawnMenu;
    ASSERT_TRUE(eventually([&](std::string& last) { return rightClickOpensHostMenu(*icon, drawnMenu, last); },
                           20, seen, pump))
        << "no menu from the host: " << seen << desktop->logTail("sni-host");
    EXPECT_EQ(shownMenu(), nullptr) << "the host draws this one, not the program";
    // Let it draw, then keep a picture.
    for (int i = 0; i < 25; ++i) pump();
    const auto shot = std::filesystem::path(OSTREL_ARTEFACT_DIR) / "tray-menu-sni-rightclick.png";
    ASSERT_TRUE(desktop->screenshot(shot));
    QImage(QString::fromStdString(shot.string()))
        .copy(drawnMenu->united(QRect(*icon - QPoint(16, 16), QSize(32, 32))).adjusted(-8, -8, 8, 8))
        .save(QString::fromStdString((shot.parent_path() / "tray-menu-sni-rightclick-crop.png").string()));

    // Its first choosable row is "Pause": choosing it pauses, as in the program's own menu.
    ASSERT_TRUE(desktop->typeIntoMenu("Down Return")) << "the host's menu does not hold the keyboard";
    EXPECT_TRUE(tray.pausedOnce(seen)) << seen;
    EXPECT_TRUE(tray.engine.paused());
    EXPECT_TRUE(
        eventually([&](std::string& last) { return !hostMenuWindow(last).has_value(); }, 10, seen, pump))
        << "the host's menu stayed open: " << seen;
}

}  // namespace
}  // namespace ostrel::e2e
