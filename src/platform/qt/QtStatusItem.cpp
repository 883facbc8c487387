// Tray icon, artwork, menu rendering from the model, and recovery from tray host restarts.
#include "platform/qt/QtStatusItem.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSlider>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

const char* const watcherService = "org.kde.StatusNotifierWatcher";
// How often an XEmbed tray is checked for a host that lost the icon.
constexpr int hostPollMilliseconds = 2000;
// Slider positions per second: the row stores any value in between, not whole seconds.
constexpr double sliderSteps = 100.0;

QString qt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Menu texts are shown as they are: '&' is not a mnemonic here.
QString menuText(const std::string& title) {
    return qt(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The artwork drawn in one colour, as a template image is: the palette's text colour, with a thin
// halo of the palette's window colour so that it stays legible on light and dark panels alike
// (a tray host does not tell us its colour).
QIcon templateIcon(const QString& resource) {
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    const QPalette palette = QApplication::palette();
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor halo = palette.color(QPalette::Active, QPalette::Window);
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        const double inset = std::max(1.0, side / 16.0);
        const QRectF area(inset, inset, side - 2 * inset, side - 2 * inset);
        QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, area);
        painter.end();

        auto tinted = [&](const QColor& colour) {
            QImage image = shape;
            QPainter tint(&image);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(image.rect(), colour);
            return image;
        };
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter out(&image);
        const QImage haloShape = tinted(halo);
        for (double dx : {-inset, 0.0, inset})
            for (double dy : {-inset, 0.0, inset})
                if (dx != 0 || dy != 0) out.drawImage(QPointF(dx, dy), haloShape);
        out.drawImage(QPointF(0, 0), tinted(ink));
        out.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// The desktop theme's icon by its freedesktop name, else our own drawing of it.
QIcon themedIcon(const char* themeName, const QString& resource) {
    QIcon themed = QIcon::fromTheme(QLatin1String(themeName));
    return themed.isNull() ? templateIcon(resource) : themed;
}

QIcon withOpacity(const QIcon& source, double opacity) {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        const QPixmap original = source.pixmap(side, side);
        QPixmap faded(original.size());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(opacity);
        painter.drawPixmap(0, 0, original);
        painter.end();
        icon.addPixmap(faded);
    }
    return icon;
}

QIcon artwork(StatusIcon which) {
    switch (which) {
        case StatusIcon::warn:
            return themedIcon("dialog-warning", QStringLiteral(":/ostrel/icons/warn.svg"));
        case StatusIcon::elephant: {
            QIcon elephant = templateIcon(QStringLiteral(":/ostrel/icons/elephant.svg"));
            if (!elephant.isNull()) return elephant;
            [[fallthrough]];
        }
        case StatusIcon::fallback:
            return themedIcon("window-maximize", QStringLiteral(":/ostrel/icons/window.svg"));
    }
    return {};
}

// Qt chooses a StatusNotifierItem tray once, when the first tray icon is made, if a watcher
// with a registered host is on the session bus; the same question tells us which one it took.
bool statusNotifierHostPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.interface()->isServiceRegistered(QLatin1String(watcherService))) return false;
    QDBusInterface watcher(QLatin1String(watcherService), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

}  // namespace

namespace {
// The item QtStatusBar::showMessage speaks through; main thread only.
QtStatusItem* newestItem = nullptr;
}  // namespace

QtStatusItem* QtStatusItem::newest() { return newestItem; }

void QtStatusItem::showMessage(const std::string& title, const std::string& body) {
    tray.showMessage(QString::fromStdString(title), QString::fromStdString(body));
}

QtStatusItem::QtStatusItem() {
    newestItem = this;
    QObject::connect(&tray, &QSystemTrayIcon::activated, &tray,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                             openMenu(QCursor::pos());
                     });

    usesDBusTray = statusNotifierHostPresent();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        watcher = new QDBusServiceWatcher(QLatin1String(watcherService), bus,
                                          QDBusServiceWatcher::WatchForRegistration, &tray);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, &tray, [this] { reshow(); });
    }
    if (!usesDBusTray) {
        // Cheap under XEmbed; under a StatusNotifierItem tray each call would open a new bus
        // connection, so the poll runs only here.
        hostPoll = new QTimer(&tray);
        QObject::connect(hostPoll, &QTimer::timeout, &tray, [this] { pollTrayHost(); });
        hostPoll->start(hostPollMilliseconds);
    }
}

QtStatusItem::~QtStatusItem() {
    if (newestItem == this) newestItem = nullptr;
    if (!menu) return;
    // No open/close report may reach an item that is going away.
    menu->disconnect();
    delete menu.data();
}

void QtStatusItem::setIcon(StatusIcon which, const std::string& accessibilityDescription) {
    (void)accessibilityDescription;  // a tray icon has no place for it; the tool tip names the program
    const bool first = !icon;
    icon = which;
    applyIcon();
    if (first && wantVisible) tray.show();
}

void QtStatusItem::setToolTip(const std::string& text) { tray.setToolTip(qt(text)); }

void QtStatusItem::setDimmed(bool value) {
    if (dimmed == value) return;
    dimmed = value;
    if (icon) applyIcon();
}

void QtStatusItem::applyIcon() {
    QIcon image = artwork(*icon);
    if (dimmed) image = withOpacity(image, dimmedOpacity);
    tray.setIcon(image);
}

void QtStatusItem::setVisible(bool visible) {
    wantVisible = visible;
    // Until the first icon is set there is nothing to show; setIcon shows it then.
    if (icon) tray.setVisible(visible);
}

void QtStatusItem::reshow() {
    if (!icon || !wantVisible) return;
    tray.hide();
    tray.show();
}

void QtStatusItem::pollTrayHost() {
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // Give Qt one poll period to dock the icon by itself before making a new embed window.
    if (available && hostWasAvailable && tray.geometry().isEmpty()) reshow();
    hostWasAvailable = available;
}

void QtStatusItem::setMenuCallbacks(std::function<std::vector<MenuItem>()> buildMenu,
                                    std::function<void()> menuOpened, std::function<void()> menuClosed) {
    build = std::move(buildMenu);
    opened = std::move(menuOpened);
    closed = std::move(menuClosed);
}

void QtStatusItem::openMenu(const QPoint& at) {
    if (menu && menu->isVisible()) {
        menu->close();
        return;
    }
    if (!build) return;
    // Each opening gets a menu built from the current state; the previous one is gone by now.
    if (menu) menu->deleteLater();
    menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    render(*menu, build());
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this] {
        if (opened) opened();
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this] {
        if (closed) closed();
    });
    menu->popup(at);
}

void QtStatusItem::render(QMenu& target, const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::separator:
                target.addSeparator();
                break;
            case MenuItem::Kind::slider: {
                auto* action = new QWidgetAction(&target);
                action->setDefaultWidget(sliderRow(item.slider));
                target.addAction(action);
                break;
            }
            case MenuItem::Kind::normal: {
                QAction* action = nullptr;
                if (!item.submenu.empty()) {
                    QMenu* sub = target.addMenu(menuText(item.title));
                    render(*sub, item.submenu);
                    action = sub->menuAction();
                } else {
                    action = target.addAction(menuText(item.title));
                }
                action->setEnabled(item.enabled);
                if (item.checked) {
                    action->setCheckable(true);
                    action->setChecked(true);
                }
                if (item.keyEquivalent.size() == 1) {
                    action->setShortcut(
                        QKeySequence(QStringLiteral("Ctrl+") + qt(item.keyEquivalent).toUpper()));
                }
                if (item.action && item.submenu.empty()) {
                    QObject::connect(action, &QAction::triggered, &target,
                                     [run = item.action, object = item.representedObject] { run(object); });
                }
                break;
            }
        }
    }
}

// The delay row: a 300×24 panel holding the label, the slider and the right-aligned value.
QWidget* QtStatusItem::sliderRow(const SliderRow& row) {
    auto* panel = new QWidget();
    panel->setFixedSize(300, 24);

    QFont font = QApplication::font("QMenu");
    font.setPixelSize(13);
    QPalette secondary = panel->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::Active, QPalette::PlaceholderText));

    auto* label = new QLabel(qt(row.label), panel);
    label->setGeometry(19, 5, 120, 14);
    label->setFont(font);
    label->setPalette(secondary);

    auto* slider = new QSlider(Qt::Horizontal, panel);
    slider->setGeometry(146, 3, 110, 18);
    slider->setRange(0, static_cast<int>(std::lround((row.maxValue - row.minValue) * sliderSteps)));
    slider->setValue(static_cast<int>(std::lround((row.value - row.minValue) * sliderSteps)));
    slider->setTickPosition(QSlider::NoTicks);
    slider->setTracking(true);

    auto* value = new QLabel(qt(row.valueLabel), panel);
    value->setGeometry(260, 5, 34, 14);
    value->setFont(font);
    value->setPalette(secondary);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The value label belongs to this panel: once the menu is rebuilt, the old one is gone and
    // a late change from the old slider cannot reach the new label.
    QObject::connect(slider, &QSlider::valueChanged, value,
                     [onChange = row.onChange, value, minValue = row.minValue](int position) {
                         if (!onChange) return;
                         value->setText(qt(onChange(minValue + position / sliderSteps)));
                     });

    auto* effect = new QGraphicsOpacityEffect(panel);
    effect->setOpacity(row.opacity);
    panel->setGraphicsEffect(effect);
    return panel;
}

}  // namespace ostrel
