// The real tray (QtStatusBar on the Qt main queue) driven by the real StatusItemController over
// fake engine and desktop services, and reading a menu that Qt has drawn back as rows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/TrayDesktop.h"
#include "menubar/MenubarFakes.h"
#include "menubar/StatusItemController.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtStatusBar.h"
#include "platform/x11/X11Displays.h"
#include "session/LoginItem.h"
#include "session/Permissions.h"
#include "support/MemoryDefaults.h"
#include "support/RecordingEventTracker.h"

namespace ostrel::e2e {

// One row of a menu as a person sees it.
struct Row {
    std::string kind;  // "item", "separator", "slider"
    std::string title;
    bool enabled = true;
    bool checked = false;
    std::vector<Row> submenu;
    friend bool operator==(const Row&, const Row&) = default;
};
std::ostream& operator<<(std::ostream& out, const Row& row);

std::vector<Row> rowsOf(const std::vector<MenuItem>& model);
std::vector<Row> rowsOf(const QMenu& menu);
// The open popup menu of this process, if one is shown.
QMenu* shownMenu();
// Waits up to 10 s for a popup menu of this process to show; null when none did, with what
// was seen last in `seen`.
QMenu* waitForShownMenu(std::string& seen);

// Lets Qt handle what is pending, for at most 20 ms: the tick of every wait in the tray tests.
void pump();

// Our docked tray icon: a mapped window of this program, reparented into trayer's 32-pixel
// panel at the right end of the top (or bottom) edge of the 1280×800 screen, big enough to be an
// icon, found in the server's window tree with its absolute position.
std::optional<ListedWindow> dockedIcon(TrayDesktop& desktop, bool atTop, std::string& seen);

// How many pixels of a docked icon's box differ from the panel around it (its corner, which the
// rounded badge leaves free): none while nothing is drawn there; -1 without a screenshot.
int drawnPixels(TrayDesktop& desktop, const ListedWindow& icon);

// Lets the shown menu draw, then saves the whole screen as <artefacts>/<name>.png and the part
// around the menu and the icon as <name>-crop.png. False when no screenshot was written.
bool saveMenuPicture(TrayDesktop& desktop, const QMenu& menu, const QRect& icon, const std::string& name);

// The private desktop, its tray host and this process's QApplication, shared by the tests of one
// suite. The QApplication is made only once `startHost` has the host running, since Qt chooses
// how to show its icon when it shows the first one.
struct TraySession {
    static constexpr const char* appName = "ostrel-tray-e2e";

    TraySession(bool withSessionBus, const std::function<bool(TrayDesktop&)>& startHost);
    ~TraySession();

    TrayDesktop desktop;
    std::unique_ptr<QApplication> app;
};

// The session the running suite's tests share, and its desktop; set while a TraySuite runs.
inline std::unique_ptr<TraySession> session;
inline TrayDesktop* desktop = nullptr;

// The fixture of a suite whose tests share one session under one tray host: the session starts
// before the suite's first test and ends after its last, and each test stops at once when the
// desktop or the host did not come up. `Host` gives withSessionBus, start(TrayDesktop&) and
// missing(TrayDesktop&), the failure text that names the host, with its logs.
template <typename Host>
class TraySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = std::make_unique<TraySession>(Host::withSessionBus, &Host::start);
        desktop = &session->desktop;
    }
    static void TearDownTestSuite() {
        desktop = nullptr;
        session.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(desktop->ok()) << desktop->failure();
        ASSERT_NE(session->app, nullptr) << Host::missing(*desktop);
    }
};

// Needs the QApplication. The engine is in a state that shows most rows of the menu.
struct TrayHarness {
    test::FakeEngine engine;
    test::FakeTrust trust;
    test::FakeWorkspace workspace;
    test::FakeDisplays displays;
    RecordingInput input;
    test::FakeLoginService loginService;
    test::FakeSystemLog systemLog;
    test::FakeApplication application;
    test::FakeSystemInfo systemInfo;
    MemoryDefaults defaults;
    RecordingEventTracker tracker;
    QtMainQueue mainQueue;
    QtStatusBar statusBar;
    Permissions permissions{trust, workspace};
    LoginItem loginItem{loginService, defaults, systemLog};
    // The real displays and pointer of the private X server, when asked for.
    std::unique_ptr<X11Displays> realDisplays;
    std::unique_ptr<StatusItemController> controller;

    explicit TrayHarness(bool withRealDisplays = false);
    ~TrayHarness();

    // Waits up to 10 s for the program to have paused exactly once; what was seen last in `seen`.
    bool pausedOnce(std::string& seen);
};

}  // namespace ostrel::e2e
