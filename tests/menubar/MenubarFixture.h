// A tray controller over fakes, a manual clock and a manual main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "menubar/MenubarFakes.h"
#include "menubar/StatusItemController.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"
#include "session/LoginItem.h"
#include "session/Permissions.h"
#include "support/MemoryDefaults.h"
#include "support/RecordingEventTracker.h"

namespace ostrel::test {

// Tests adjust the fakes and defaults first, then call start to build the controller over them.
// Member order matters: the queue, permissions and login item take references to members declared
// above them, and the controller is destroyed before the collaborators handed to it.
struct MenubarFixture {
    FakeEngine engine;
    FakeStatusBar bar;
    FakeTrust trust;
    FakeWorkspace workspace;
    FakeDisplays displays;
    RecordingInput input;
    FakeLoginService loginService;
    FakeSystemLog systemLog;
    FakeApplication application;
    FakeSystemInfo systemInfo;
    MemoryDefaults defaults;
    RecordingEventTracker tracker;
    ManualClock clock;
    ManualQueue mainQueue{clock};
    Permissions permissions{trust, workspace};
    LoginItem loginItem{loginService, defaults, systemLog};
    std::unique_ptr<StatusItemController> controller;
    std::vector<std::string> journal;

    MenubarFixture() {
        // Trust and workspace write to one journal, so a test can check that a prompt came before
        // an opened URL.
        trust.journal = &journal;
        workspace.journal = &journal;
        // One 1920×1080 display with a 32-point top panel (display space, y upward).
        displays.showOne(Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1048));
        // At y = 500 the pointer is far below the panel, which starts at y = 1048, so it begins
        // outside the tray strip.
        displays.pointer = {500, 500};
    }

    // Construction waits until here so that earlier changes to defaults, trust or the bar take
    // effect. A second call replaces the controller and ends the life of the first.
    StatusItemController& start() {
        controller = std::make_unique<StatusItemController>(engine, bar, permissions, loginItem, tracker,
                                                            defaults, workspace, displays, input, mainQueue,
                                                            application, systemInfo);
        return *controller;
    }
    // Valid just after start, since the bar has no item before that.
    FakeStatusItem& item() { return *bar.item; }

    // Each call builds a fresh application, so no field carries over from the previous one. The
    // pid is 42 every time, and the list of running applications is left alone.
    void setFrontmost(std::optional<std::string> bundleID, std::optional<std::string> name) {
        RunningApplication app;
        app.pid = 42;
        app.bundleIdentifier = std::move(bundleID);
        app.localizedName = std::move(name);
        workspace.frontmost = app;
    }
};

// Titles of a built menu, with "---" for a separator and "[slider]" for the delay row.
inline std::vector<std::string> titles(const std::vector<MenuItem>& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) {
        if (item.kind == MenuItem::Kind::separator) {
            out.push_back("---");
        } else if (item.kind == MenuItem::Kind::slider) {
            out.push_back("[slider]");
        } else {
            out.push_back(item.title);
        }
    }
    return out;
}

// Returns the first normal row with this exact title, or null; submenus are not searched. The
// pointer leads into `menu`, so the vector must outlive it.
inline const MenuItem* findItem(const std::vector<MenuItem>& menu, const std::string& title) {
    for (const auto& item : menu)
        if (item.kind == MenuItem::Kind::normal && item.title == title) return &item;
    return nullptr;
}

}  // namespace ostrel::test
