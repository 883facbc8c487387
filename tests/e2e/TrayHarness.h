// The real tray (QtStatusBar on the Qt main queue) driven by the real StatusItemController over
// fake engine and desktop services, and reading a menu that Qt has drawn back as rows.
#pragma once

#include <QMenu>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/LoginItem.h"
#include "app/Permissions.h"
#include "menubar/MenubarFakes.h"
#include "menubar/StatusItemController.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtStatusBar.h"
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

// Needs the QApplication. The engine is in a state that shows most rows of the menu.
struct TrayHarness {
    test::FakeEngine engine;
    test::FakeTrust trust;
    test::FakeWorkspace workspace;
    test::FakeDisplays displays;
    test::FakeInput input;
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
    std::unique_ptr<StatusItemController> controller;

    TrayHarness();
    ~TrayHarness();
};

}  // namespace ostrel::e2e
