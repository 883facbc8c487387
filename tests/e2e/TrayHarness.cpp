// The tray harness and the read-back of drawn menus.
#include "e2e/TrayHarness.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QWidgetAction>
#include <cstdlib>
#include <filesystem>

namespace ostrel::e2e {

// Puts a Qt tray application on the private desktop and reads back what it shows. Menu models and
// drawn menus are both turned into plain rows of the same form, so that tests can compare and
// print them. TraySession owns the desktop and the QApplication, while TrayHarness builds a
// controller over collaborators whose state it sets first. The waits here run `pump` between
// tries, so Qt keeps handling events while a condition is pending.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    out << row.kind << " \"" << row.title << "\"" << (row.enabled ? "" : " disabled")
        << (row.checked ? " checked" : "");
    if (!row.submenu.empty()) {
        out << " {";
        for (const auto& sub : row.submenu) out << sub << "; ";
        out << "}";
    }
    return out;
}

// Fills only the fields that a kind has, leaving the rest at their defaults, and calls itself for
// submenus. The kind names must stay the same as in the QMenu overload, or equal menus would
// compare as different.
std::vector<Row> rowsOf(const std::vector<MenuItem>& model) {
    std::vector<Row> rows;
    for (const auto& item : model) {
        Row row;
        switch (item.kind) {
            case MenuItem::Kind::separator:
                row.kind = "separator";
                break;
            case MenuItem::Kind::slider:
                row.kind = "slider";
                row.title = item.slider.label;
                break;
            case MenuItem::Kind::normal:
                row.kind = "item";
                row.title = item.title;
                row.enabled = item.enabled;
                row.checked = item.checked;
                row.submenu = rowsOf(item.submenu);
                break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> rowsOf(const QMenu& menu) {
    std::vector<Row> rows;
    for (QAction* action : menu.actions()) {
        Row row;
        if (action->isSeparator()) {
            // A QWidgetAction is also a QAction, so it has to be tested before the plain case. Any
            // widget row is reported as a slider.
            row.kind = "separator";
        } else if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
            row.kind = "slider";
            // The first label of the row is its title.
            if (QWidget* panel = widgetAction->defaultWidget()) {
                if (auto* label = panel->findChild<QLabel*>()) row.title = label->text().toStdString();
            }
        } else {
            row.kind = "item";
            // Qt writes a literal ampersand as two, so "Cut && Paste" is turned back into "Cut &
            // Paste", the form a model title has.
            row.title = action->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString();
            row.enabled = action->isEnabled();
            row.checked = action->isChecked();
            if (action->menu()) row.submenu = rowsOf(*action->menu());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QMenu* shownMenu() {
    // The active popup is the one opened last, so an open submenu is returned instead of its
    // parent. A popup of another type gives null.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

QMenu* waitForShownMenu(std::string& seen) {
    QMenu* menu = nullptr;
    eventually(
        [&](std::string& last) {
            menu = shownMenu();
            last = menu ? "shown" : "no menu";
            return menu != nullptr;
        },
        10, seen, pump);
    return menu;
}

// Handles pending events for at most 20 ms and returns sooner when none are left. As the desktop's
// whileWaiting it also runs inside `run`, so application handlers may fire in the middle of any
// desktop call.
void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

std::optional<ListedWindow> dockedIcon(TrayDesktop& desktop, bool atTop, std::string& seen) {
    for (const ListedWindow& box :
         desktop.listWindows("grep -F '\"" + std::string(TraySession::appName) + "\"'", seen)) {
        // On the 800 pixel screen the bottom band starts at y 768. A 22x22 box at (1250, 773)
        // passes for the bottom and fails for the top. The viewable check comes last because it
        // runs another command.
        const bool inPanel = atTop ? box.y >= 0 && box.y < 32 : box.y >= 800 - 32;
        if (box.w >= 16 && box.h >= 16 && inPanel && box.x > 1000 && desktop.viewable(box.id)) return box;
    }
    return std::nullopt;
}

int drawnPixels(TrayDesktop& desktop, const ListedWindow& icon) {
    const auto file = desktop.directory() / "panel.png";
    // A failed screenshot must not look like a blank icon, which is 0.
    if (!desktop.screenshot(file)) return -1;
    const QImage screen(QString::fromStdString(file.string()));
    // The box's corner stands for the panel's colour. Two pixels are left out on each side, so a
    // 24x24 icon has 400 pixels compared.
    const QRgb panel = screen.pixel(icon.x, icon.y);
    int differing = 0;
    for (int y = icon.y + 2; y < icon.y + icon.h - 2; ++y)
        for (int x = icon.x + 2; x < icon.x + icon.w - 2; ++x)
            if (screen.pixel(x, y) != panel) ++differing;
    return differing;
}

bool saveMenuPicture(TrayDesktop& desktop, const QMenu& menu, const QRect& icon, const std::string& name) {
    // Gives the menu several rounds of events to finish painting before the picture is taken.
    for (int i = 0; i < 10; ++i) pump();
    const auto shot = std::filesystem::path(OSTREL_ARTEFACT_DIR) / (name + ".png");
    if (!desktop.screenshot(shot)) return false;
    // Covers the menu and the icon with 8 pixels around them, so the crop shows how they lie to
    // each other.
    const QRect around = menu.geometry().united(icon).adjusted(-8, -8, 8, 8);
    QImage(QString::fromStdString(shot.string()))
        .copy(around)
        .save(QString::fromStdString((shot.parent_path() / (name + "-crop.png")).string()));
    return true;
}

namespace {

// QApplication keeps a reference to argc and the argv array for its whole life.
int sessionArgc = 1;
// QApplication wants writable characters, which this string provides. It must be defined before
// sessionArgv, which takes its address during initialisation.
std::string sessionName = TraySession::appName;
char* sessionArgv[] = {sessionName.data(), nullptr};

}  // namespace

TraySession::TraySession(bool withSessionBus, const std::function<bool(TrayDesktop&)>& startHost)
    : desktop(withSessionBus) {
    // The desktop member has already set the environment, and the host is up before the
    // application connects. If either failed, `app` stays null.
    if (desktop.ok() && startHost(desktop)) {
        app = std::make_unique<QApplication>(sessionArgc, sessionArgv);
        desktop.setWhileWaiting(pump);
    }
}

// The application goes first: it still talks to the desktop's X server and bus.
TraySession::~TraySession() {
    // Without this, a later `run` would call pump after the application is gone.
    desktop.setWhileWaiting({});
    app.reset();
}

TrayHarness::TrayHarness(bool withRealDisplays) {
    engine.unfillable = 2;
    engine.excluded = {"org.example.Viewer", "com.example.Player"};
    engine.topCenter = {"org.example.Editor"};
    RunningApplication editor{4242, ActivationPolicy::regular, "org.example.Editor", "Editor", std::nullopt,
                              {}};
    workspace.running = {editor};
    workspace.frontmost = editor;
    loginService.current = LoginItemStatus::enabled;
    defaults.setDouble(StatusItemController::unhideDelayKey, 2.6);
    // The second rectangle is 32 pixels shorter than the screen, the height of a panel.
    displays.showOne(Rect(0, 0, 1280, 800), Rect(0, 0, 1280, 768));
    displays.pointer = {600, 400};
    // The controller is handed the chosen provider by reference, so realDisplays has to live as
    // long as the controller uses it.
    DisplayProvider* used = &displays;
    if (withRealDisplays) {
        const char* name = std::getenv("DISPLAY");
        realDisplays = std::make_unique<X11Displays>(mainQueue, name ? name : "", "");
        used = realDisplays.get();
    }
    controller =
        std::make_unique<StatusItemController>(engine, statusBar, permissions, loginItem, tracker, defaults,
                                               workspace, *used, input, mainQueue, application, systemInfo);
}

TrayHarness::~TrayHarness() = default;

bool TrayHarness::pausedOnce(std::string& seen) {
    return eventually(
        [&](std::string& last) {
            last = std::to_string(tracker.count("app_paused")) + " pauses";
            // Tests for exactly one, so a count already at two is not accepted.
            return tracker.count("app_paused") == 1;
        },
        10, seen, pump);
}

}  // namespace ostrel::e2e
