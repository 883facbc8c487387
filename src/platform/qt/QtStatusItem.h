// One tray icon with a menu that the program draws itself at the pointer, so that the custom
// delay row and the close notification work under XEmbed and StatusNotifierItem hosts alike.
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
    void setMenuCallbacks(std::function<std::vector<MenuItem>()> build, std::function<void()> opened,
                          std::function<void()> closed) override;

    // Builds the menu from the model and pops it up at `at` (global pixels), as a click on the
    // icon does. A second call while the menu is open closes it.
    void openMenu(const QPoint& at);

    // A message shown from the icon (a balloon, or the host's notification).
    void showMessage(const std::string& title, const std::string& body);
    // The most recently created item that still exists, or null. Main thread only.
    static QtStatusItem* newest();

    // Opacity of the icon while dimmed.
    static constexpr double dimmedOpacity = 0.4;

private:
    void applyIcon();
    void reshow();
    void pollTrayHost();
    void render(QMenu& menu, const std::vector<MenuItem>& items);
    static QWidget* sliderRow(const SliderRow& row);

    QSystemTrayIcon tray;
    QPointer<QMenu> menu;
    std::optional<StatusIcon> icon;
    bool dimmed = false;
    bool wantVisible = true;
    std::function<std::vector<MenuItem>()> build;
    std::function<void()> opened;
    std::function<void()> closed;

    // Brings the icon back after a tray host restart: a StatusNotifierItem watcher that comes
    // back has forgotten the item; an XEmbed host that has not re-docked it within a poll gets
    // a fresh embed window.
    QDBusServiceWatcher* watcher = nullptr;
    QTimer* hostPoll = nullptr;
    bool usesDBusTray = false;
    bool hostWasAvailable = false;
};

}  // namespace ostrel
