// One tray icon with a menu that the program draws itself at the pointer, so that the custom
// delay row and the close notification work under XEmbed and StatusNotifierItem hosts alike.
// A StatusNotifierItem host also gets a copy of the menu to draw on a right click.
#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/StatusBar.h"

class QDBusServiceWatcher;
class QIcon;
class QMenu;
class QPoint;
class QTimer;
class QWidget;

namespace ostrel {

class QtStatusItem : public StatusItem {
public:
    QtStatusItem();
    ~QtStatusItem() override;

    bool hasButton() override { return true; }
    void setIcon(StatusIcon icon, const std::string& accessibilityDescription) override;
    void setToolTip(const std::string& text) override;
    void setDimmed(bool dimmed) override;
    void setVisible(bool visible) override;
    // The visibility asked for; the tray may still have no host to show it in.
    bool isVisible() override { return wantVisible; }
    std::optional<ScreenEdge> edge() override;
    void setMenuCallbacks(std::function<std::vector<MenuItem>()> build, std::function<void()> opened,
                          std::function<void()> closed) override;

    // Builds the menu from the model and pops it up at `at` (global pixels), as a click on the
    // icon does. A second call while the menu is open closes it.
    void openMenu(const QPoint& at);

    // The copy of the menu a StatusNotifierItem host draws; null under XEmbed.
    QMenu* hostMenu() const;
    // Brings the host's copy up to date with the model; it is rebuilt only when it changed.
    void syncExportedMenu();

    // A message shown from the icon (a balloon, or the host's notification).
    void showMessage(const std::string& title, const std::string& body);
    // The most recently created item that still exists, or null. Main thread only.
    static QtStatusItem* newest();

private:
    void applyIcon();
    void reshow();
    void pollTrayHost();
    // Asks the watcher whether it lists this item, and shows the icon anew (which makes Qt
    // register it again) after two answers that it does not; until it does, each tick of
    // exportSync asks again.
    void confirmRegistration();
    // `hostDrawn`: for a StatusNotifierItem host, which can draw no custom row.
    void render(QMenu& menu, const std::vector<MenuItem>& items, bool hostDrawn);
    static void exportDelayChoices(QMenu& target, const SliderRow& row);
    static QWidget* sliderRow(const SliderRow& row);

    QSystemTrayIcon tray;
    QPointer<QMenu> menu;
    QPointer<QMenu> exported;
    std::string exportedShape;
    QTimer* exportSync = nullptr;
    std::optional<StatusIcon> icon;
    bool dimmed = false;
    bool wantVisible = true;
    std::function<std::vector<MenuItem>()> build;
    std::function<void()> opened;
    std::function<void()> closed;

    // Brings the icon back after a tray host restart: a StatusNotifierItem watcher that comes
    // back has forgotten the item and is told of it again; an XEmbed host that has not
    // re-docked it within a poll gets a fresh embed window.
    QDBusServiceWatcher* watcher = nullptr;
    QTimer* hostPoll = nullptr;
    bool usesDBusTray = false;
    bool hostWasAvailable = false;
    // A watcher that has taken its bus name but not yet put up its object refuses the item's
    // registration, and Qt does not ask again: the item stays unlisted and no host shows it.
    bool awaitingRegistration = false;
    bool registrationQueryPending = false;
    int registrationMisses = 0;
};

}  // namespace ostrel
