// The preferences window driven as a user would, with the keyboard and the mouse through
// QTest: every change reaches the model at once, and the window shows what the model holds.
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "platform/qt/QtPreferencesWindow.h"

using namespace ostrel;

namespace {

// Puts an in-memory model behind a real preferences window and checks both directions between
// them. Opening the window must show the stored flags and lists; input sent to its widgets must
// come back through the setters, which store the value and append one "key=value" line to changes.
// The tests compare that log, so a missing, repeated or misordered write fails as well as a wrong
// value. The fixture builds the application before each test body creates its window, and the
// window is gone again before the application and the model are.
class FakeModel : public PreferencesModel {
public:
    // The lookup adds a missing key as false, so a flag that nobody has set reads as off.
    bool flag(std::string_view key) override { return flags[std::string(key)]; }
    void setFlag(std::string_view key, bool on) override {
        flags[std::string(key)] = on;
        changes.push_back(std::string(key) + "=" + (on ? "true" : "false"));
    }
    // A key without a list reads as an empty one; cellSnapApps starts that way.
    std::vector<std::string> applications(std::string_view key) override { return lists[std::string(key)]; }
    void setApplications(std::string_view key, const std::vector<std::string>& ids) override {
        lists[std::string(key)] = ids;
        std::string joined;
        // The comma is added only once something has been joined: org.example.Tool and xterm give
        // "org.example.Tool,xterm".
        for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
        changes.push_back(std::string(key) + "=" + joined);
    }
    std::vector<NamedApplication> runningApplications() override {
        return {{"org.gnome.Calculator", "Calculator"}, {"xterm", "XTerm"}};
    }
    std::string displayName(const std::string& id) override {
        for (const auto& app : runningApplications()) {
            // An id that is not among the running applications is its own name: xterm becomes
            // XTerm, org.example.Tool stays as it is.
            if (app.id == id) return app.name;
        }
        return id;
    }

    // The two flags start out different, so a window that mixed up its two switches would fail the
    // first checks.
    std::map<std::string, bool> flags{{"maximizeExistingOnStartup", true}, {"placeNewWindowsAtOnce", false}};
    std::map<std::string, std::vector<std::string>> lists{{"excludedBundleIDs", {"org.example.Tool"}}};
    std::vector<std::string> changes;
};

struct PreferencesWindowTest : ::testing::Test {
    PreferencesWindowTest() {
        // Qt chooses its platform while the application is constructed, so the variable must be
        // set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    // QApplication refers to argc and argv for as long as it lives. They are declared before app
    // so that they are destroyed after it.
    int argc = 1;
    char name[32] = "test_qt_preferences";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    FakeModel model;

    // Searches all levels below parent for a widget of this type and object name. A miss is
    // recorded as a failure but does not end the test, and null is returned.
    template <typename T>
    static T* child(QWidget* parent, const char* objectName) {
        auto* found = parent->findChild<T*>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return found;
    }
};

TEST_F(PreferencesWindowTest, showsTheModelAndSendsEverySwitchAtOnce) {
    QtPreferencesWindow preferences(model);
    preferences.open();
    QWidget* window = preferences.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* existing = child<QCheckBox>(window, QtPreferencesWindow::maximizeExistingName);
    auto* atOnce = child<QCheckBox>(window, QtPreferencesWindow::placeAtOnceName);
    ASSERT_TRUE(existing && atOnce);
    EXPECT_TRUE(existing->isChecked());
    EXPECT_FALSE(atOnce->isChecked());
    EXPECT_TRUE(model.changes.empty()) << "showing the values changes nothing";

    // The keyboard reaches and flips a switch: focus on it, then Space.
    atOnce->setFocus();
    QTest::keyClick(atOnce, Qt::Key_Space);
    QTest::mouseClick(existing, Qt::LeftButton);
    // The log follows the order of the input, keyboard first, with one line for each flip.
    EXPECT_EQ(model.changes,
              (std::vector<std::string>{"placeNewWindowsAtOnce=true", "maximizeExistingOnStartup=false"}));

    // Reopening shows what the model holds now, changed elsewhere meanwhile.
    model.flags["placeNewWindowsAtOnce"] = false;
    // The flag above was written straight into the map, past setFlag, so the log stays at two
    // lines. The check box pointer is used again after the close, so the same widgets must survive
    // reopening.
    window->close();
    preferences.open();
    EXPECT_FALSE(atOnce->isChecked());
    EXPECT_EQ(model.changes.size(), 2u);
}

TEST_F(PreferencesWindowTest, listsAddRunningApplicationsByNameAndRemoveWithTheDeleteKey) {
    QtPreferencesWindow preferences(model);
    preferences.open();
    QWidget* window = preferences.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Each list has its own page, named by its key. The widgets inside share names between pages,
    // so they are looked up from the page and not from the window.
    auto* page = child<QWidget>(window, "excludedBundleIDs");
    ASSERT_NE(page, nullptr);
    auto* entries = child<QListWidget>(page, "entries");
    auto* field = child<QComboBox>(page, "application");
    ASSERT_TRUE(entries && field);
    ASSERT_EQ(entries->count(), 1);
    EXPECT_EQ(entries->item(0)->text(), QStringLiteral("org.example.Tool"));
    // The running applications are offered by name.
    ASSERT_EQ(field->count(), 2);
    EXPECT_TRUE(field->itemText(0).startsWith(QStringLiteral("Calculator")));

    // Typing a running application's name and Enter adds its id; a duplicate adds nothing.
    field->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("XTerm"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("xterm"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    // One line after two entries: "XTerm" was turned into the id xterm, and "xterm" then named an
    // id already in the list.
    ASSERT_EQ(model.changes, std::vector<std::string>{"excludedBundleIDs=org.example.Tool,xterm"});
    ASSERT_EQ(entries->count(), 2);
    // The model stores the id, while the row shows the name that displayName gives for it.
    EXPECT_EQ(entries->item(1)->text(), QStringLiteral("XTerm"));
    // Text that cannot be an id is not added.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("two words"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(model.changes.size(), 1u);

    // Delete removes the selected entry.
    entries->setFocus();
    // Row 0 is org.example.Tool, so xterm is what remains.
    entries->setCurrentRow(0);
    QTest::keyClick(entries, Qt::Key_Delete);
    EXPECT_EQ(model.changes.back(), "excludedBundleIDs=xterm");
    ASSERT_EQ(entries->count(), 1);

    // Another list goes to its own key, through its Add button.
    auto* cells = child<QWidget>(window, "cellSnapApps");
    auto* cellsField = child<QComboBox>(cells, "application");
    // Index 1 is XTerm, the second running application. This list was empty, so the new value is
    // xterm alone, whatever the excluded list holds.
    cellsField->setCurrentIndex(1);
    QTest::mouseClick(child<QPushButton>(cells, "add"), Qt::LeftButton);
    EXPECT_EQ(model.changes.back(), "cellSnapApps=xterm");
}

}  // namespace
