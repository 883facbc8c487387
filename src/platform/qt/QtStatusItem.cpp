// Tray icon, artwork, menu rendering from the model, and recovery from tray host restarts.
#include "platform/qt/QtStatusItem.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QScreen>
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
// How often the menu handed to a StatusNotifierItem host is brought up to date.
constexpr int exportSyncMilliseconds = 1000;
// Slider positions per second: the row stores any value in between, not whole seconds.
constexpr double sliderSteps = 100.0;
// The sizes drawn for the tray; hosts pick among them.
constexpr int iconSides[] = {16, 22, 24, 32, 48, 64};

QString qt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Menu texts are shown as they are: '&' is not a mnemonic here.
QString menuText(const std::string& title) {
    return qt(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The tray artwork as a badge: a white glyph on a filled rounded square with a light rim. A tray
// host does not tell its colour, and a one-colour glyph vanishes on a panel of that colour; the
// badge's fill reads on light panels, its glyph and rim on dark ones.
struct BadgeStyle {
    QColor fill;
    bool pauseBars = false;  // two bars across the lower right corner
};

// A transparent square of `side` pixels to paint on.
QImage blankImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The artwork `resource` as an icon: `draw(renderer, side)` paints it at each tray size. Nothing
// when the artwork cannot be read.
template <typename Draw>
QIcon iconAtEachSide(const QString& resource, Draw draw) {
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    QIcon icon;
    for (int side : iconSides) icon.addPixmap(QPixmap::fromImage(draw(renderer, side)));
    return icon;
}

QImage glyph(QSvgRenderer& renderer, int side, const QRectF& area, const QColor& colour) {
    QImage shape = blankImage(side);
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, area);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), colour);
    painter.end();
    return shape;
}

QIcon badgeIcon(const QString& resource, const BadgeStyle& style) {
    return iconAtEachSide(resource, [&style](QSvgRenderer& renderer, int side) {
        QImage image = blankImage(side);
        QPainter out(&image);
        out.setRenderHint(QPainter::Antialiasing);
        const double rim = std::max(1.0, side / 24.0);
        const QRectF badge(rim / 2, rim / 2, side - rim, side - rim);
        out.setPen(QPen(QColor(255, 255, 255, 200), rim));
        out.setBrush(style.fill);
        out.drawRoundedRect(badge, side * 0.22, side * 0.22);
        const double inset = side * 0.14;
        out.drawImage(
            0, 0, glyph(renderer, side, QRectF(inset, inset, side - 2 * inset, side - 2 * inset), Qt::white));
        if (style.pauseBars) {
            // A dark disc with two white bars, over the corner: "paused" at a glance.
            const double d = side * 0.5;
            const QRectF disc(side - d, side - d, d, d);
            out.setPen(QPen(Qt::white, rim));
            out.setBrush(QColor(40, 40, 40));
            out.drawEllipse(disc.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2));
            out.setPen(Qt::NoPen);
            out.setBrush(Qt::white);
            const double barW = d * 0.16, barH = d * 0.46;
            const QPointF c = disc.center();
            out.drawRect(QRectF(c.x() - barW * 1.6, c.y() - barH / 2, barW, barH));
            out.drawRect(QRectF(c.x() + barW * 0.6, c.y() - barH / 2, barW, barH));
        }
        out.end();
        return image;
    });
}

// The warning: a yellow triangle with a dark rim and mark, legible on any panel.
QIcon warningIcon(const QString& resource) {
    return iconAtEachSide(resource, [](QSvgRenderer& renderer, int side) {
        QImage image = blankImage(side);
        QPainter out(&image);
        const double rim = std::max(1.0, side / 16.0);
        const QRectF area(rim, rim, side - 2 * rim, side - 2 * rim);
        const QImage dark = glyph(renderer, side, area, QColor(30, 30, 30));
        for (double dx : {-rim, 0.0, rim})
            for (double dy : {-rim, 0.0, rim})
                if (dx != 0 || dy != 0) out.drawImage(QPointF(dx, dy), dark);
        out.drawImage(0, 0, glyph(renderer, side, area, QColor(246, 196, 0)));
        out.end();
        // The mark is a hole in the artwork: the dark rim shows through it.
        QImage filled = blankImage(side);
        QPainter under(&filled);
        under.setRenderHint(QPainter::Antialiasing);
        under.setPen(Qt::NoPen);
        under.setBrush(QColor(30, 30, 30));
        under.drawRect(QRectF(side * 0.42, side * 0.3, side * 0.16, side * 0.55));
        under.drawImage(0, 0, image);
        under.end();
        return filled;
    });
}

QIcon blankIcon() {
    QIcon icon;
    for (int side : iconSides) {
        QPixmap blank(side, side);
        blank.fill(Qt::transparent);
        icon.addPixmap(blank);
    }
    return icon;
}

const QColor activeFill(31, 111, 178);
const QColor pausedFill(112, 112, 112);

QIcon artwork(StatusIcon which, bool paused) {
    const BadgeStyle style{paused ? pausedFill : activeFill, paused};
    switch (which) {
        case StatusIcon::warn:
            return warningIcon(QStringLiteral(":/ostrel/icons/warn.svg"));
        case StatusIcon::elephant: {
            QIcon elephant = badgeIcon(QStringLiteral(":/ostrel/icons/elephant.svg"), style);
            if (!elephant.isNull()) return elephant;
            [[fallthrough]];
        }
        case StatusIcon::fallback:
            return badgeIcon(QStringLiteral(":/ostrel/icons/window.svg"), style);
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

// Whether `listed`, an entry of the watcher's item list (a bus name, possibly followed by an
// object path), is an item of this process. Qt puts the item on a bus connection of its own and
// registers that connection's unique name, which only the bus can tie to this process.
bool listedItemIsOurs(const QString& listed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<uint> pid = bus.interface()->servicePid(listed.section(QLatin1Char('/'), 0, 0));
    return pid.isValid() && pid.value() == uint(QCoreApplication::applicationPid());
}

// What a menu shows, as text: the exported copy is rebuilt only when this changes, so that a
// host does not redraw (or lose its place in) a menu for nothing.
void describe(const std::vector<MenuItem>& items, std::string& out) {
    for (const auto& item : items) {
        out += std::to_string(int(item.kind)) + (item.enabled ? "e" : "d") + (item.checked ? "c" : "u") +
               item.title;
        if (item.kind == MenuItem::Kind::slider) out += item.slider.label + item.slider.valueLabel;
        if (!item.submenu.empty()) {
            out += '{';
            describe(item.submenu, out);
            out += '}';
        }
        out += '\n';
    }
}

// The delays a host-drawn menu offers in place of the slider, in seconds.
constexpr double exportedDelays[] = {0, 1, 2, 3, 5, 10};

// Runs an action of an open menu when its shortcut is typed: a popup holds the keyboard, so
// the shortcut would otherwise never reach the action.
class MenuShortcuts : public QObject {
public:
    explicit MenuShortcuts(QMenu* menu) : QObject(menu), menu(menu) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence typed(key->keyCombination());
        for (QAction* action : menu->actions()) {
            if (action->shortcut().isEmpty() || !action->isEnabled()) continue;
            if (action->shortcut().matches(typed) != QKeySequence::ExactMatch) continue;
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();  // ours: deliver it as a key press
                return true;
            }
            menu->close();
            action->trigger();
            return true;
        }
        (void)watched;
        return false;
    }

private:
    QMenu* menu;
};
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
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, &tray, [this] {
            if (!usesDBusTray) {
                reshow();
                return;
            }
            // A watcher that comes back has forgotten the item. Qt tells it of the item again by
            // itself, which keeps the item's objects on the bus as they are; whether the watcher
            // took it is read back by confirmRegistration.
            awaitingRegistration = true;
            registrationMisses = 0;
        });
    }
    if (usesDBusTray) {
        // A StatusNotifierItem host opens the menu it is given on a right click, and xfce4-panel
        // shows its own menu when there is none: give it a copy of ours to draw.
        exported = new QMenu();
        tray.setContextMenu(exported);
        exportSync = new QTimer(&tray);
        QObject::connect(exportSync, &QTimer::timeout, &tray, [this] {
            syncExportedMenu();
            confirmRegistration();
        });
        awaitingRegistration = true;
        exportSync->start(exportSyncMilliseconds);
    } else {
        // Cheap under XEmbed; under a StatusNotifierItem tray each call would open a new bus
        // connection, so the poll runs only here.
        hostPoll = new QTimer(&tray);
        QObject::connect(hostPoll, &QTimer::timeout, &tray, [this] { pollTrayHost(); });
        hostPoll->start(hostPollMilliseconds);
    }
}

QtStatusItem::~QtStatusItem() {
    if (exported) {
        tray.setContextMenu(nullptr);
        delete exported.data();
    }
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
    // A StatusNotifierItem host reads the menu when the item appears, and xfce4-panel shows its
    // own menu for an item whose menu is still empty: the icon waits for the menu's model.
    if (first && (!exported || build)) tray.show();
}

void QtStatusItem::setToolTip(const std::string& text) { tray.setToolTip(qt(text)); }

void QtStatusItem::setDimmed(bool value) {
    if (dimmed == value) return;
    dimmed = value;
    if (icon) applyIcon();
}

void QtStatusItem::applyIcon() {
    // Hidden, the icon keeps its place in the tray and shows nothing: a host that gave the place
    // to the next applet would put that applet under a pointer that came for the icon.
    tray.setIcon(wantVisible ? artwork(*icon, dimmed) : blankIcon());
}

void QtStatusItem::setVisible(bool visible) {
    if (wantVisible == visible) return;
    wantVisible = visible;
    // Until the first icon is set there is nothing to show; setIcon shows it then.
    if (icon) applyIcon();
}

std::optional<ScreenEdge> QtStatusItem::edge() {
    const QRect place = tray.geometry();
    if (place.isEmpty()) return std::nullopt;
    const QScreen* screen = QGuiApplication::screenAt(place.center());
    if (!screen) return std::nullopt;
    const QRect area = screen->geometry();
    const int top = place.top() - area.top(), bottom = area.bottom() - place.bottom();
    const int left = place.left() - area.left(), right = area.right() - place.right();
    // Panels lie along an edge: an icon within its own size of the top or bottom is in a
    // horizontal panel (even in a corner), else within its size of a side in a vertical one.
    if (std::min(top, bottom) <= place.height()) return top <= bottom ? ScreenEdge::top : ScreenEdge::bottom;
    if (std::min(left, right) <= place.width()) return left <= right ? ScreenEdge::left : ScreenEdge::right;
    return std::nullopt;
}

void QtStatusItem::reshow() {
    if (!icon) return;
    tray.hide();
    tray.show();
}

void QtStatusItem::confirmRegistration() {
    if (!awaitingRegistration || registrationQueryPending || !tray.isVisible()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QLatin1String(watcherService), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    registrationQueryPending = true;
    // Asked without waiting: the answer comes on the main queue, and the watcher (a child of
    // the tray icon) goes away with this item, so no answer reaches an item that is gone.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get), &tray);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &tray, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        registrationQueryPending = false;
        const QDBusPendingReply<QDBusVariant> reply = *done;
        if (reply.isError()) {
            // No watcher at all: the next one that appears is told of the item. One whose object is
            // not up yet is asked again at the next tick.
            if (reply.error().type() == QDBusError::ServiceUnknown) awaitingRegistration = false;
            return;
        }
        for (const QString& item : reply.value().variant().toStringList()) {
            if (listedItemIsOurs(item)) {
                awaitingRegistration = false;
                registrationMisses = 0;
                return;
            }
        }
        // Once unlisted may be a registration still on its way; twice, a second apart, is one
        // that was refused. Qt asks again only for an icon shown anew; the item is listed
        // nowhere, so no host is reading the menu that goes off the bus and back meanwhile.
        if (++registrationMisses >= 2) {
            registrationMisses = 0;
            reshow();
        }
    });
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
    exportedShape.clear();
    syncExportedMenu();
    if (exported && build && icon && !tray.isVisible()) tray.show();
}

QMenu* QtStatusItem::hostMenu() const { return exported.data(); }

void QtStatusItem::syncExportedMenu() {
    if (!exported) return;
    if (!build) {
        exported->clear();
        exportedShape.clear();
        return;
    }
    std::vector<MenuItem> model = build();
    std::string shape;
    describe(model, shape);
    if (shape == exportedShape) return;
    exportedShape = shape;
    exported->clear();
    render(*exported, model, /*hostDrawn=*/true);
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
    menu->installEventFilter(new MenuShortcuts(menu));
    render(*menu, build(), /*hostDrawn=*/false);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this] {
        if (opened) opened();
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this] {
        if (closed) closed();
    });
    menu->popup(at);
}

void QtStatusItem::render(QMenu& target, const std::vector<MenuItem>& items, bool hostDrawn) {
    for (const auto& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::separator:
                target.addSeparator();
                break;
            case MenuItem::Kind::slider: {
                if (hostDrawn) {
                    exportDelayChoices(target, item.slider);
                    break;
                }
                auto* action = new QWidgetAction(&target);
                action->setDefaultWidget(sliderRow(item.slider));
                target.addAction(action);
                break;
            }
            case MenuItem::Kind::normal: {
                QAction* action = nullptr;
                if (!item.submenu.empty()) {
                    QMenu* sub = target.addMenu(menuText(item.title));
                    render(*sub, item.submenu, hostDrawn);
                    action = sub->menuAction();
                } else {
                    action = target.addAction(menuText(item.title));
                }
                action->setEnabled(item.enabled);
                if (item.checked) {
                    action->setCheckable(true);
                    action->setChecked(true);
                }
                // A host's menu holds the keyboard and binds no shortcuts: it shows none, so
                // that it promises nothing it cannot do.
                if (item.keyEquivalent.size() == 1 && !hostDrawn) {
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

// A host draws no custom rows: the delay becomes a submenu of choices, the nearest one ticked.
void QtStatusItem::exportDelayChoices(QMenu& target, const SliderRow& row) {
    QMenu* sub = target.addMenu(menuText(row.label));
    auto* group = new QActionGroup(sub);
    group->setExclusive(true);
    double nearest = exportedDelays[0];
    for (double d : exportedDelays)
        if (std::abs(d - row.value) < std::abs(nearest - row.value)) nearest = d;
    for (double d : exportedDelays) {
        if (d < row.minValue || d > row.maxValue) continue;
        QAction* choice = sub->addAction(QString::number(d) + QStringLiteral(" s"));
        choice->setCheckable(true);
        choice->setChecked(d == nearest);
        group->addAction(choice);
        QObject::connect(choice, &QAction::triggered, sub, [onChange = row.onChange, d] {
            if (onChange) onChange(d);
        });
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
