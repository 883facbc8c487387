// Small fakes of the tray item's collaborators: engine controls, status item, workspace,
// displays, input monitors, trust, login service and application (the system info is support's).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "menubar/EngineSettingsControl.h"
#include "platform/Application.h"
#include "platform/DisplayProvider.h"
#include "platform/InputEvents.h"
#include "platform/LoginItemService.h"
#include "platform/StatusBar.h"
#include "platform/SystemLog.h"
#include "platform/Trust.h"
#include "platform/Workspace.h"
#include "support/FakeSystemInfo.h"
#include "support/RecordingInput.h"

namespace ostrel::test {

// Engine settings kept in plain fields; every call that changes something is recorded.
class FakeEngine : public EngineSettingsControl {
public:
    // These starting values decide what the first toggle records: the pause command gives
    // "setPaused:1", while the two modes, already on, give ":0".
    bool _paused = false;
    bool _topCenterMode = true;
    bool _focusSize = true;
    std::set<std::string> excluded, topCenter, maximize;
    std::int64_t unfillable = 0;
    std::string self = "com.kelvane.ostrel";
    // Setters, persists, toggles and bulk commands all append here, so a test can compare their
    // order across kinds. Queries leave no entry.
    std::vector<std::string> calls;

    bool paused() override { return _paused; }
    // The entry is written even when the value stays the same, with true as "1" and false as "0".
    // Saving is a separate entry, so a test can see whether the new value was set before it was
    // persisted.
    void setPaused(bool v) override {
        _paused = v;
        calls.push_back(std::string("setPaused:") + (v ? "1" : "0"));
    }
    void persistPaused() override { calls.push_back("persistPaused"); }
    bool topCenterMode() override { return _topCenterMode; }
    void setTopCenterMode(bool v) override {
        _topCenterMode = v;
        calls.push_back(std::string("setTopCenterMode:") + (v ? "1" : "0"));
    }
    void persistTopCenterMode() override { calls.push_back("persistTopCenterMode"); }
    bool focusSizeBigDisplays() override { return _focusSize; }
    void setFocusSizeBigDisplays(bool v) override {
        _focusSize = v;
        calls.push_back(std::string("setFocusSizeBigDisplays:") + (v ? "1" : "0"));
    }
    void persistFocusSizeBigDisplays() override { calls.push_back("persistFocusSizeBigDisplays"); }

    // The match is exact, including case: "Galculator" in the set does not exclude "galculator".
    // The two queries below work alike on their own sets.
    bool excludesBundleID(const std::string& b) override { return excluded.count(b) > 0; }
    bool topCentersBundleID(const std::string& b) override { return topCenter.count(b) > 0; }
    bool maximizesBundleID(const std::string& b) override { return maximize.count(b) > 0; }
    // Deliberately not sorted, as a set kept in another order might be.
    std::vector<std::string> excludedBundleIDs() override {
        // A std::set iterates in ascending order, so {"a", "b"} comes out as "b", "a". A caller
        // that shows the list in order has to sort it.
        std::vector<std::string> ids(excluded.begin(), excluded.end());
        std::reverse(ids.begin(), ids.end());
        return ids;
    }
    void toggleExclusion(const std::string& b) override { flip(excluded, b, "toggleExclusion:"); }
    void toggleTopCenter(const std::string& b) override { flip(topCenter, b, "toggleTopCenter:"); }
    void toggleMaximizeApp(const std::string& b) override { flip(maximize, b, "toggleMaximizeApp:"); }

    void maximizeAllNow() override { calls.push_back("maximizeAllNow"); }
    void reevaluateAll() override { calls.push_back("reevaluateAll"); }
    std::int64_t cannotFillCount() override { return unfillable; }
    std::string selfBundleID() override { return self; }

private:
    void flip(std::set<std::string>& set, const std::string& b, const std::string& name) {
        // For a set, erase returns 1 if the entry was there and 0 if not, so the insert runs just
        // for an absent identifier. Flipping twice restores the set.
        if (!set.erase(b)) set.insert(b);
        // The entry reads the same for switching on and switching off; the set itself tells which
        // one happened.
        calls.push_back(name + b);
    }
};

// Each setter keeps its latest value for the test to read. The menu callbacks are stored and not
// run, so the test plays the user by calling build, opened or closed itself.
class FakeStatusItem : public StatusItem {
public:
    bool button = true;
    // Empty until the first setIcon, which tells "never set" apart from any real icon.
    std::optional<StatusIcon> icon;
    std::string description;
    std::string toolTip;
    bool dimmed = false;
    bool visible = true;
    // Both counters count calls, not changes: setting the same value again still adds one.
    // Comparing a counter before and after thus reveals redundant writes.
    int setIconCount = 0;
    int setVisibleCount = 0;
    std::function<std::vector<MenuItem>()> build;
    // These stay empty until setMenuCallbacks runs, and calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> opened, closed;

    bool hasButton() override { return button; }
    void setIcon(StatusIcon i, const std::string& d) override {
        icon = i;
        description = d;
        ++setIconCount;
    }
    void setToolTip(const std::string& t) override { toolTip = t; }
    void setDimmed(bool d) override { dimmed = d; }
    void setVisible(bool v) override {
        visible = v;
        ++setVisibleCount;
    }
    bool isVisible() override { return visible; }
    std::optional<ScreenEdge> iconEdge;
    std::optional<ScreenEdge> edge() override { return iconEdge; }
    // A later call replaces all three callbacks together.
    void setMenuCallbacks(std::function<std::vector<MenuItem>()> b, std::function<void()> o,
                          std::function<void()> c) override {
        build = std::move(b);
        opened = std::move(o);
        closed = std::move(c);
    }
};

// Hands out one FakeStatusItem and keeps a pointer to it for the test.
class FakeStatusBar : public StatusBar {
public:
    // Not owned: it is null until an item is created and dangles once the owner of the returned
    // item destroys it. A second creation points it at the newer item.
    FakeStatusItem* item = nullptr;
    // This flag and the edge below are copied into the item at creation, so set them before that.
    // Later changes reach an existing item just through `item`.
    bool itemHasButton = true;
    std::optional<ScreenEdge> itemEdge;
    std::unique_ptr<StatusItem> createStatusItem() override {
        auto created = std::make_unique<FakeStatusItem>();
        created->button = itemHasButton;
        created->iconEdge = itemEdge;
        // The raw pointer has to be taken before the return, which moves ownership out of
        // `created`.
        item = created.get();
        return created;
    }
};

class FakeWorkspace : public Workspace {
public:
    std::vector<RunningApplication> running;
    std::optional<RunningApplication> frontmost;
    std::map<std::string, std::string> installed;     // bundle id -> path
    std::map<std::string, std::string> displayNames;  // path -> name
    // Borrowed from the test, so it must outlive its use here; while it is null, opened URLs go
    // unrecorded.
    std::vector<std::string>* journal = nullptr;

    std::vector<RunningApplication> runningApplications() override { return running; }
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    std::optional<std::string> urlForApplication(const std::string& b) override {
        auto it = installed.find(b);
        if (it == installed.end()) return std::nullopt;
        return it->second;
    }
    // An unknown path comes back unchanged, whereas an unknown bundle id above gives nullopt.
    std::string displayNameAtPath(const std::string& p) override {
        auto it = displayNames.find(p);
        return it == displayNames.end() ? p : it->second;
    }
    // Nothing is really opened. The call reports success in every case, with or without a journal.
    bool openURL(const std::string& url) override {
        if (journal) journal->push_back("open:" + url);
        return true;
    }
};

// The list, the main screen and the pointer are independent fields: clearing the list leaves the
// main screen as it was.
class FakeDisplays : public DisplayProvider {
public:
    std::vector<ScreenInfo> list;
    std::optional<ScreenInfo> main;
    Point pointer;

    // One screen, the main one: `frame`, and the `visible` part of it that windows may fill.
    void showOne(const Rect& frame, const Rect& visible) {
        // Just the two rectangles are filled in; the other members keep the defaults of
        // ScreenInfo.
        ScreenInfo screen;
        screen.frame = frame;
        screen.visibleFrame = visible;
        // Assigning replaces the old list, so a second call still leaves one screen. A test can
        // therefore override the display that the fixture set up.
        list = {screen};
        main = screen;
    }

    // Counts reads of the display list alone; asking for the main screen or the pointer does not
    // add to it.
    int screensCalls = 0;
    std::vector<ScreenInfo> screens() override {
        ++screensCalls;
        return list;
    }
    std::optional<std::string> displayUUID(std::uint32_t) override { return std::nullopt; }
    bool isBuiltIn(std::uint32_t) override { return false; }
    Size physicalSizeMM(std::uint32_t) override { return {}; }
    std::optional<ScreenInfo> mainScreen() override { return main; }
    Point pointerLocation() override { return pointer; }
    // The handler is dropped, so editing the fields notifies nobody. The code under test sees a
    // change when it next reads the displays.
    void setChangeHandler(std::function<void()>) override {}
};

class FakeTrust : public Trust {
public:
    bool trusted = true;
    std::vector<std::string>* journal = nullptr;  // call order shared with the workspace
    bool isTrusted() override { return trusted; }
    // Prompting grants nothing: the answer is the current value of `trusted`, which the test
    // changes itself.
    bool requestTrustWithPrompt() override {
        if (journal) journal->push_back("prompt");
        return trusted;
    }
    std::string settingsLocation() override { return "https://example.invalid/ostrel/trust"; }
    std::optional<std::string> tiler;  // standing aside for it (then set `trusted` false too)
    std::optional<std::string> tilingManager() override { return tiler; }
    std::optional<std::string> unavailable;  // a session no trust can be had in
    std::optional<std::string> unavailableReason() override { return unavailable; }
};

// Registering and unregistering change the status at once, so a status query right after the call
// already sees the new state.
class FakeLoginService : public LoginItemService {
public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::vector<std::string> calls;
    LoginItemStatus status() override { return current; }
    ServiceResult registerItem() override {
        calls.push_back("register");
        current = LoginItemStatus::enabled;
        return {};
    }
    ServiceResult unregisterItem() override {
        calls.push_back("unregister");
        current = LoginItemStatus::notRegistered;
        return {};
    }
};

class FakeSystemLog : public SystemLog {
public:
    std::vector<std::string> lines;
    void log(const std::string& line) override { lines.push_back(line); }
};

// terminate just counts, which keeps the test process alive, and run returns at once. Termination
// observers are discarded, so they are not called.
class FakeApplication : public Application {
public:
    int terminations = 0;
    void setActivationPolicy(AppActivationPolicy) override {}
    int run() override { return 0; }
    void terminate() override { ++terminations; }
    void addWillTerminateObserver(std::function<void()>) override {}
};

}  // namespace ostrel::test
