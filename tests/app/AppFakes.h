// Test doubles for the application shell. Each records what it is asked into one shared
// journal, so that a test can read the order in which the delegate reached its collaborators.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/EngineLifecycle.h"
#include "app/PlacementFlush.h"
#include "diagnostics/DiagnosticLog.h"
#include "platform/Application.h"
#include "platform/DisplayProvider.h"
#include "platform/HttpClient.h"
#include "platform/InputEvents.h"
#include "platform/LoginItemService.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"
#include "platform/Trust.h"
#include "platform/UpdateFramework.h"
#include "platform/WindowAccess.h"
#include "platform/Workspace.h"
#include "support/FakeSystemInfo.h"

namespace ostrel::test {

// One instance is shared by all fakes of a test, which makes calls to different collaborators
// comparable in a single order. Access is locked, so entries may be added from any thread.
class Journal {
public:
    void add(std::string entry) {
        std::lock_guard guard(lock);
        entries.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so callers can walk through it while others keep adding.
    std::vector<std::string> all() const {
        std::lock_guard guard(lock);
        return entries;
    }
    // The entries with runs of one entry folded into one.
    std::vector<std::string> folded() const {
        // Only neighbours are merged: a, a, b, a becomes a, b, a. The lock must not be held here,
        // because all() takes it and std::mutex is not recursive.
        std::vector<std::string> out;
        for (const auto& e : all()) {
            if (out.empty() || out.back() != e) out.push_back(e);
        }
        return out;
    }
    void clear() {
        std::lock_guard guard(lock);
        entries.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex lock;
    std::vector<std::string> entries;
};

// Every read fails and every write is refused, so code under test sees no windows at all. The
// timeout is the one call that leaves a journal entry.
class JournalWindowAccess : public WindowAccess {
public:
    explicit JournalWindowAccess(Journal& j) : journal(j) {}
    std::optional<AttributeValue> copyAttribute(const Element&, std::string_view) override {
        return std::nullopt;
    }
    bool setAttribute(const Element&, std::string_view, const AttributeValue&) override { return false; }
    bool isAttributeSettable(const Element&, std::string_view) override { return false; }
    Element applicationElement(std::int32_t) override { return {}; }
    std::optional<std::int32_t> processID(const Element&) override { return std::nullopt; }
    void setGlobalTimeout(float seconds) override {
        // std::to_string writes six decimals, so 0.25 becomes "0.250000" and is cut to "0.25". The
        // cut is by characters: 12.25 would come out as "12.2".
        journal.add("ax timeout " + std::to_string(seconds).substr(0, 4));
    }
    // A reference, as in the other fakes, so the journal must outlive them.
    Journal& journal;
};

class JournalLog : public DiagnosticLog {
public:
    explicit JournalLog(Journal& j) : journal(j) {}
    void log(std::string message) override {
        // The hook runs before the entry is added, so it sees the state at the time of the call,
        // and anything it journals itself comes first. reset() does not trigger it.
        if (onLog) onLog(message);
        journal.add("diag " + message);
    }
    void reset() override { journal.add("diag reset"); }
    std::function<void(const std::string&)> onLog;
    Journal& journal;
};

// Tests edit `list` and `uuids` directly; nobody is told of the change until fireChange() is
// called, just as the platform reports a change after it has happened.
class FakeDisplays : public DisplayProvider {
public:
    explicit FakeDisplays(Journal& j) : journal(j) {}
    std::vector<ScreenInfo> screens() override { return list; }
    std::optional<std::string> displayUUID(std::uint32_t n) override {
        // The display number is an index into `uuids`. With one UUID set, number 0 finds it and
        // number 1 has none.
        if (n >= uuids.size()) return std::nullopt;
        return uuids[n];
    }
    bool isBuiltIn(std::uint32_t n) override { return n == 0; }
    Size physicalSizeMM(std::uint32_t) override { return {}; }
    std::optional<ScreenInfo> mainScreen() override {
        // The first entry in the list counts as the main screen, so an empty list means there is
        // none.
        if (list.empty()) return std::nullopt;
        return list.front();
    }
    Point pointerLocation() override { return {}; }
    void setChangeHandler(std::function<void()> h) override {
        journal.add("displays change handler");
        // Holds a single handler; setting another replaces it.
        handler = std::move(h);
    }
    void fireChange() {
        if (handler) handler();
    }

    std::vector<ScreenInfo> list;
    std::vector<std::string> uuids;
    std::function<void()> handler;
    Journal& journal;
};

// Accepts every monitor but drops its callback, so no mouse event ever arrives through this fake.
// It serves to show when monitors are installed and how many.
class FakeInput : public InputEvents {
public:
    explicit FakeInput(Journal& j) : journal(j) {}
    std::optional<MonitorToken> addGlobalMonitor(InputEventType, std::function<void()>) override {
        journal.add("input monitor");
        // Increments first, so tokens start at 1 and `next` is both the last token handed out and
        // the count over both kinds.
        return ++next;
    }
    std::optional<MonitorToken> addLocalMonitor(InputEventType, std::function<void()>) override {
        // The same text as for global monitors, so that folding merges a mixed run into one entry.
        journal.add("input monitor");
        return ++next;
    }
    void removeMonitor(MonitorToken) override {}
    // A long time ago, so typing does not look recent.
    double secondsSinceLastKeyDown() override { return 1000; }
    MonitorToken next = 0;
    Journal& journal;
};

// Behaves like a small state machine: successful calls move `current` between enabled and
// notRegistered, while the preset results let a test make either call fail.
class FakeLoginService : public LoginItemService {
public:
    explicit FakeLoginService(Journal& j) : journal(j) {}
    LoginItemStatus status() override {
        // Status reads are counted but not journaled, so they do not disturb comparisons of the
        // call order.
        ++statusReads;
        return current;
    }
    ServiceResult registerItem() override {
        journal.add("login register");
        ++registers;
        // A failure leaves `current` as it was, though the attempt has already been journaled and
        // counted.
        if (!registerResult.ok) return registerResult;
        current = LoginItemStatus::enabled;
        return {};
    }
    ServiceResult unregisterItem() override {
        journal.add("login unregister");
        ++unregisters;
        // Same order as in registerItem: the attempt is recorded first, and the state changes on
        // success alone.
        if (!unregisterResult.ok) return unregisterResult;
        current = LoginItemStatus::notRegistered;
        return {};
    }
    LoginItemStatus current = LoginItemStatus::notRegistered;
    ServiceResult registerResult;
    ServiceResult unregisterResult;
    int statusReads = 0;
    int registers = 0;
    int unregisters = 0;
    Journal& journal;
};

// Keeps its lines to itself instead of the shared journal, so system log output does not show up
// in order checks.
class FakeSystemLog : public SystemLog {
public:
    void log(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

class FakeEngine : public EngineLifecycle {
public:
    explicit FakeEngine(Journal& j) : journal(j) {}
    void loadPrefs() override { journal.add("engine loadPrefs"); }
    void start() override { journal.add("engine start"); }
    void noteDisplayConfigChange() override {
        // The hook runs before the entry is added, so a test can look at other collaborators at
        // the moment the engine is told.
        if (onDisplayChange) onDisplayChange();
        journal.add("engine display change");
    }
    std::function<void()> onDisplayChange;
    std::int64_t windowsMaximizedCount() override { return maximized; }
    std::int64_t cannotFillCount() override { return cannotFill; }
    // Read afresh at each query, so a test may change the totals at any time before they are asked
    // for.
    std::int64_t maximized = 0;
    std::int64_t cannotFill = 0;
    Journal& journal;
};

class FakePlacements : public PlacementFlush {
public:
    explicit FakePlacements(Journal& j) : journal(j) {}
    void flushNow() override { journal.add("placements flush"); }
    Journal& journal;
};

// Records each batch as "http <event names>" and keeps the bodies.
class JournalHttp : public HttpClient {
public:
    explicit JournalHttp(Journal& j) : journal(j) {}
    void send(HttpRequest request, std::function<void(std::optional<long>)> done) override {
        std::string names;
        // The body must be a JSON array of objects with an eventName; anything else throws and
        // fails the test. Two events a and b give the entry "http a b".
        for (const auto& e : nlohmann::json::parse(request.body))
            names += " " + e["eventName"].get<std::string>();
        journal.add("http" + names);
        bodies.push_back(nlohmann::json::parse(request.body));
        // Reports success before send() returns, so the sender's completion runs inside its own
        // call. A sender holding a non-recursive lock that its completion also takes would hang
        // here.
        if (done) done(200);
    }
    std::vector<nlohmann::json> bodies;
    Journal& journal;
};

// Forwards to another queue and records every timer it is asked for.
class JournalQueue : public SerialQueue {
public:
    JournalQueue(SerialQueue& inner, Journal& j) : inner(inner), journal(j) {}
    // Plain tasks pass through without an entry; timers are what this class records.
    void async(std::function<void()> task) override { inner.async(std::move(task)); }
    void sync(std::function<void()> task) override { inner.sync(std::move(task)); }
    std::unique_ptr<TimerHandle> after(double delay, std::function<void()> task) override {
        // The cast drops fractions, so a delay of 0.5 is journaled as 0. The inner queue still
        // gets the exact value.
        journal.add("timer after " + std::to_string(static_cast<int>(delay)));
        return inner.after(delay, std::move(task));
    }
    std::unique_ptr<TimerHandle> repeating(double first, double period, std::function<void()> task) override {
        journal.add("timer repeating " + std::to_string(static_cast<int>(first)) + "/" +
                    std::to_string(static_cast<int>(period)));
        // The handle is the inner queue's own, so cancelling or dropping it acts on the real timer
        // without passing through here.
        return inner.repeating(first, period, std::move(task));
    }
    bool isCurrent() const override { return inner.isCurrent(); }
    SerialQueue& inner;
    Journal& journal;
};

// Asking with a prompt does not grant trust: both calls answer with the same flag, which changes
// only when a test sets it.
class FakeTrust : public Trust {
public:
    explicit FakeTrust(Journal& j) : journal(j) {}
    bool isTrusted() override {
        journal.add("trust check");
        return trusted;
    }
    bool requestTrustWithPrompt() override {
        journal.add("trust prompt");
        return trusted;
    }
    std::string settingsLocation() override { return location; }
    bool trusted = false;
    std::string location = "https://example.test/help/trust";
    Journal& journal;
};

// A workspace with no running applications. Opening a URL succeeds without doing anything but
// recording it, outside the journal.
class FakeWorkspace : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<std::string> urlForApplication(const std::string&) override { return std::nullopt; }
    std::string displayNameAtPath(const std::string&) override { return {}; }
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// run() returns at once and terminate() just calls the observers, so a test lives through a quit
// and can inspect what it caused.
class FakeApplication : public Application {
public:
    explicit FakeApplication(Journal& j) : journal(j) {}
    void setActivationPolicy(AppActivationPolicy) override {}
    int run() override { return 0; }
    void terminate() override { fireWillTerminate(); }
    void addWillTerminateObserver(std::function<void()> observer) override {
        journal.add("app will-terminate observer");
        // There is no removal, so observers stay for the life of the fake and may be called after
        // the object that added them is gone.
        observers.push_back(std::move(observer));
    }
    void fireWillTerminate() {
        // Calls them in the order they were added, which the quit sequence relies on. An observer
        // must not add another one here, as growing the vector would invalidate the loop.
        for (auto& o : observers) o();
    }
    std::vector<std::function<void()>> observers;
    Journal& journal;
};

class FakeUpdateFramework : public UpdateFramework {
public:
    explicit FakeUpdateFramework(Journal& j) : journal(j) {}
    void startUpdater(UpdateFrameworkDelegate& d) override {
        journal.add("updater started");
        // Keeps the address without owning the object, and nothing resets it, so it must not be
        // followed once that delegate is destroyed. It is null until the updater has been started.
        delegate = &d;
    }
    void checkForUpdatesInBackground() override { journal.add("update check"); }
    UpdateFrameworkDelegate* delegate = nullptr;
    Journal& journal;
};

}  // namespace ostrel::test
