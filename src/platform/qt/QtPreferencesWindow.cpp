// The preferences window: the settings that have no row in the tray menu.
#include "platform/qt/QtPreferencesWindow.h"

#include <algorithm>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace ostrel {

namespace {

// Builds a settings window on first use and keeps it between openings, refilling its controls from
// the PreferencesModel whenever it opens. A table of ListSpec rows yields one tab apiece, run by
// an ApplicationListPage that edits its list as a whole and writes it back to the model under its
// key. After an edit the page reloads, so the rows show what the model holds. The widgets belong
// to the window, while the page objects belong to Parts and must outlive the widgets whose signals
// call into them.
struct ListSpec {
    const char* key;
    const char* tab;
    const char* explanation;
};

constexpr ListSpec lists[] = {
    {"excludedBundleIDs", "&Never Managed", "Ostrel leaves the windows of these applications alone."},
    {"topCenterApps", "&Centred",
     "The windows of these applications are centred near the top of the screen."},
    {"maximizeApps", "&Maximized", "These applications fill even large monitors (no focus width)."},
    {"cellSnapApps", "Character C&ells",
     "These applications size their windows in character cells, like terminals; a window up to 48 pixels "
     "short counts as filled. The terminals Ostrel knows are always included."},
};

QString text(const std::string& s) { return QString::fromStdString(s); }
// Trims, so an id taken from a row or from the field carries no outer spaces.
std::string str(const QString& s) { return s.trimmed().toStdString(); }

// One list: entries by name (the id as tooltip and data), a field offering the running
// applications, and Add and Remove.
class ApplicationListPage {
public:
    ApplicationListPage(PreferencesModel& model, const ListSpec& spec, QWidget* parent)
        : model(model), key(spec.key), page(new QWidget(parent)) {
        page->setObjectName(QString::fromLatin1(spec.key));
        auto* layout = new QVBoxLayout(page);
        auto* about = new QLabel(QString::fromUtf8(spec.explanation), page);
        about->setWordWrap(true);
        layout->addWidget(about);
        entries = new QListWidget(page);
        entries->setObjectName(QStringLiteral("entries"));
        entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
        layout->addWidget(entries);

        auto* row = new QHBoxLayout;
        choice = new QComboBox(page);
        choice->setObjectName(QStringLiteral("application"));
        choice->setEditable(true);
        // Without this, Enter would add the raw text to the drop-down; addChosen decides what the
        // text means.
        choice->setInsertPolicy(QComboBox::NoInsert);
        choice->lineEdit()->setPlaceholderText(QStringLiteral("Application name or id"));
        choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* add = new QPushButton(QStringLiteral("&Add"), page);
        add->setObjectName(QStringLiteral("add"));
        auto* remove = new QPushButton(QStringLiteral("&Remove"), page);
        remove->setObjectName(QStringLiteral("remove"));
        row->addWidget(choice);
        row->addWidget(add);
        row->addWidget(remove);
        layout->addLayout(row);

        // With page as context the connections end with the widget, but the lambdas hold this, so
        // this object may not die first.
        QObject::connect(add, &QPushButton::clicked, page, [this] { addChosen(); });
        QObject::connect(choice->lineEdit(), &QLineEdit::returnPressed, page, [this] { addChosen(); });
        QObject::connect(remove, &QPushButton::clicked, page, [this] { removeSelected(); });
        auto* deleteKey = new QAction(entries);
        deleteKey->setShortcut(QKeySequence::Delete);
        // Limits Delete to the focused list; in the application field the key still edits text.
        deleteKey->setShortcutContext(Qt::WidgetShortcut);
        entries->addAction(deleteKey);
        QObject::connect(deleteKey, &QAction::triggered, page, [this] { removeSelected(); });
    }

    QWidget* widget() const { return page; }

    void reload() {
        entries->clear();
        for (const auto& id : model.applications(key)) {
            // Passing the list as parent also appends the item to it.
            auto* item = new QListWidgetItem(text(model.displayName(id)), entries);
            item->setData(Qt::UserRole, text(id));
            item->setToolTip(text(id));
        }
        choice->clear();
        for (const auto& app : model.runningApplications()) {
            choice->addItem(text(app.name) + QStringLiteral("  (") + text(app.id) + QStringLiteral(")"),
                            text(app.id));
        }
        // The first item added to an empty combo box becomes current and fills the field, so the
        // selection is undone here.
        choice->setCurrentIndex(-1);
        choice->clearEditText();
    }

private:
    // Reads ids from the item data, not from the visible names, which need not be unique.
    std::vector<std::string> current() const {
        std::vector<std::string> ids;
        for (int i = 0; i < entries->count(); ++i)
            ids.push_back(str(entries->item(i)->data(Qt::UserRole).toString()));
        return ids;
    }

    // The id behind the field: a running application picked from the list, or typed by name or id.
    std::string chosenId() const {
        const QString typed = choice->currentText().trimmed();
        if (typed.isEmpty()) return {};
        // Matches a complete row text, as left by picking from the drop-down, for example "Editor
        // (org.example.editor)".
        const int index = choice->findText(typed);
        if (index >= 0) return str(choice->itemData(index).toString());
        for (int i = 0; i < choice->count(); ++i) {
            if (choice->itemData(i).toString() == typed) return str(typed);
            // Typing "Editor" finds "Editor  (org.example.editor)" and gives org.example.editor;
            // "Edit" does not, because the two spaces and the bracket must follow the name. The
            // first matching row wins.
            if (choice->itemText(i).startsWith(typed + QStringLiteral("  (")))
                return str(choice->itemData(i).toString());
        }
        // Anything else is taken as an id, if it can be one.
        for (const QChar ch : typed) {
            // An unmatched "My Editor" gives an empty id because of its space, and addChosen then
            // leaves the list and the typed text alone.
            if (ch.isSpace() || ch == QLatin1Char(',') || ch.category() == QChar::Other_Control) return {};
        }
        return str(typed);
    }

    void addChosen() {
        const auto id = chosenId();
        // The limit counts UTF-8 bytes, not characters.
        if (id.empty() || id.size() > 255) return;
        auto ids = current();
        // A duplicate is not written to the model, but the reload below still clears the field.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
            model.setApplications(key, ids);
        }
        reload();
    }

    void removeSelected() {
        const auto selected = entries->selectedItems();
        if (selected.isEmpty()) return;
        std::vector<std::string> ids;
        for (int i = 0; i < entries->count(); ++i) {
            if (!entries->item(i)->isSelected())
                ids.push_back(str(entries->item(i)->data(Qt::UserRole).toString()));
        }
        // Taken before reload, which deletes the items that selected points to.
        const int row = entries->row(selected.front());
        model.setApplications(key, ids);
        reload();
        // Keeps the cursor near the removed entry: removing row 3 of rows 0 to 3 leaves three
        // entries, and min(3, 2) picks row 2.
        if (entries->count() > 0) entries->setCurrentRow(std::min(row, entries->count() - 1));
    }

    PreferencesModel& model;
    std::string key;
    QWidget* page;
    QListWidget* entries = nullptr;
    QComboBox* choice = nullptr;
};

}  // namespace

// The check box pointers are owned by the window and valid only while it exists; the QPointer
// turns null if the window is destroyed.
struct QtPreferencesWindow::Parts {
    QPointer<QWidget> window;
    QCheckBox* maximizeExisting = nullptr;
    QCheckBox* placeAtOnce = nullptr;
    std::vector<std::unique_ptr<ApplicationListPage>> pages;
};

QtPreferencesWindow::QtPreferencesWindow(PreferencesModel& model)
    : model(model), parts(std::make_unique<Parts>()) {}

// The window has no parent, so it is deleted here, before parts is released: its signals call into
// the pages and this object. Deleting null, when it was never opened, does nothing.
QtPreferencesWindow::~QtPreferencesWindow() { delete parts->window.data(); }

QWidget* QtPreferencesWindow::window() const { return parts->window.data(); }

void QtPreferencesWindow::open() {
    if (!parts->window) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("preferences"));
        window->setWindowTitle(QStringLiteral("Ostrel Preferences"));
        // Closing just hides the window, so the next open() reuses it.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(window);

        parts->maximizeExisting =
            new QCheckBox(QStringLiteral("Maximize windows already &open when Ostrel starts"), window);
        parts->maximizeExisting->setObjectName(QString::fromLatin1(maximizeExistingName));
        parts->placeAtOnce =
            new QCheckBox(QStringLiteral("Place new windows as soon as they &appear"), window);
        parts->placeAtOnce->setObjectName(QString::fromLatin1(placeAtOnceName));
        layout->addWidget(parts->maximizeExisting);
        layout->addWidget(parts->placeAtOnce);
        // Using window as context ends the connection with the window, which the destructor
        // deletes while this object still exists.
        QObject::connect(parts->maximizeExisting, &QCheckBox::toggled, window,
                         [this](bool on) { model.setFlag(maximizeExistingName, on); });
        QObject::connect(parts->placeAtOnce, &QCheckBox::toggled, window,
                         [this](bool on) { model.setFlag(placeAtOnceName, on); });

        auto* tabs = new QTabWidget(window);
        tabs->setObjectName(QStringLiteral("lists"));
        // Drops page objects left from a window that has since been destroyed; their widgets went
        // with it.
        parts->pages.clear();
        for (const auto& spec : lists) {
            auto page = std::make_unique<ApplicationListPage>(model, spec, tabs);
            tabs->addTab(page->widget(), QString::fromUtf8(spec.tab));
            parts->pages.push_back(std::move(page));
        }
        layout->addWidget(tabs);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        // The Close button has the reject role, so its click arrives as rejected.
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QWidget::close);
        auto* escape = new QAction(window);
        escape->setShortcut(QKeySequence(Qt::Key_Escape));
        window->addAction(escape);
        QObject::connect(escape, &QAction::triggered, window, &QWidget::close);
        layout->addWidget(buttons);
        window->resize(520, 440);
        parts->window = window;
    }
    // Current values each time it opens: the menu or the command line may have changed them.
    const QSignalBlocker blockExisting(parts->maximizeExisting);
    // While blocked, setChecked emits no toggled signal, so loading the values does not write them
    // back through setFlag. The blocks end when open() returns.
    const QSignalBlocker blockAtOnce(parts->placeAtOnce);
    parts->maximizeExisting->setChecked(model.flag(maximizeExistingName));
    parts->placeAtOnce->setChecked(model.flag(placeAtOnceName));
    for (auto& page : parts->pages) page->reload();
    // For a window that is already visible, show() changes nothing, and the next two calls bring
    // it forward and ask for focus.
    parts->window->show();
    parts->window->raise();
    parts->window->activateWindow();
}

}  // namespace ostrel
