// A Wayland desktop as the program's wiring sees it: the six platform interfaces realised over
// the compositor's agent (AgentModel for what it reported, AgentBus for the session bus, and on
// KWin the program's script). Every window, Xwayland ones included, is reached through the agent.
//
// Wiring, in src/wiring/main.cpp (after the toolkit's application object exists):
//   WaylandDesktop desktop(mainQueue, {WaylandDesktop::Compositor::kwin, scriptPath, help, log});
//   desktop.start(problem);                                   // owns the name, loads the script
//   desktop.setWindowAppearedHandler(engine.promptTickRequester());
//   desktop.setOpeningPolicySource([&] { return policyFrom(engine); });
//   EngineCollaborators{desktop.windowAccess(), desktop.workspace(), ...};
// With Compositor::none (a desktop without an agent) nothing is served and the program stays
// untrusted. Construct and destroy on the main thread; the main queue must outlive the object.
//
// Threads: the bus side runs on the main thread; the engine reads and writes from its queue.
// applyFrames() and roundTrip() block their caller until the agent answers (never call them on
// the main thread, which carries the answers).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/DisplayProvider.h"
#include "platform/InputEvents.h"
#include "platform/SerialQueue.h"
#include "platform/Trust.h"
#include "platform/WindowAccess.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/wayland/AgentModel.h"
#include "platform/wayland/AgentProtocol.h"

class QTimer;

namespace ostrel {

class AgentBus;
class KWinScript;

class WaylandDesktop final : public WindowAccess,
                             public Workspace,
                             public WindowList,
                             public DisplayProvider,
                             public Trust,
                             public InputEvents {
public:
    enum class Compositor { none, kwin, gnomeShell };
    struct Options {
        Compositor compositor = Compositor::none;
        std::string kwinScriptPath;  // KWin only
        std::string helpLocation;    // what the trust item opens
        std::function<void(const std::string&)> log;
    };
    // The bus name the compositor owns, empty for none.
    static std::string compositorBusName(Compositor compositor);
    // Whether the well-known name has an owner on the session bus (needs the toolkit's
    // application object); false when the bus is unreachable.
    static bool nameOnSessionBus(const std::string& name);

    WaylandDesktop(SerialQueue& mainQueue, Options options);
    ~WaylandDesktop() override;

    // Serves the agent interface and, on KWin, loads the script; false with the reason otherwise.
    bool start(std::string& problem);

    WindowAccess& windowAccess() { return *this; }
    Workspace& workspace() { return *this; }
    WindowList& windowList() { return *this; }
    DisplayProvider& displays() { return *this; }
    Trust& trust() { return *this; }
    InputEvents& input() { return *this; }

    // Called on the main thread when a window not seen before is reported.
    void setWindowAppearedHandler(std::function<void()> handler);
    // What new windows get without asking; asked again after each Hello, at each round trip and
    // once a second, and sent when it changed. Called on the main thread or the caller's of roundTrip().
    void setOpeningPolicySource(std::function<agent::OpeningPolicy()> source);
    // Sends the current opening policy when it differs from the one the agent has.
    void refreshOpeningPolicy();
    // The agent has sent every event it queued before this call (sync / synced); bounded wait.
    void roundTrip();
    // For an agent that draws the program's menu (GNOME's top bar): the menu to show, sent again
    // after each Hello, and what runs on the main thread when the user picks one of its rows.
    void showMenu(agent::Menu menu);
    void setMenuActivatedHandler(std::function<void(const std::string& rowId)> handler);

    // The agent's menu opened or closed (GNOME top bar), so that what it shows is read afresh.
    // Called on the main thread.
    void setMenuOpenHandlers(std::function<void()> opened, std::function<void()> closed);

    // WindowAccess
    std::optional<AttributeValue> copyAttribute(const Element& element, std::string_view attribute) override;
    bool setAttribute(const Element& element, std::string_view attribute,
                      const AttributeValue& value) override;
    std::vector<std::optional<Rect>> applyFrames(const std::vector<FrameWrite>& writes) override;
    std::optional<WindowFacts> readWindow(const Element& window) override;
    bool isAttributeSettable(const Element& element, std::string_view attribute) override;
    Element applicationElement(std::int32_t pid) override;
    std::optional<std::int32_t> processID(const Element& element) override;
    void setGlobalTimeout(float seconds) override;

    // Workspace
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override;
    // The applications whose desktop entries' categories `matches` accepts (app ids).
    std::vector<std::string> applicationsWhereCategories(
        const std::function<bool(const std::vector<std::string>&)>& matches);
    std::string displayNameAtPath(const std::string& path) override;
    bool openURL(const std::string& url) override;

    // WindowList
    std::optional<std::vector<OnScreenWindow>> onScreenWindows() override;

    // DisplayProvider
    std::vector<ScreenInfo> screens() override;
    std::optional<std::string> displayUUID(std::uint32_t displayNumber) override;
    bool isBuiltIn(std::uint32_t displayNumber) override;
    Size physicalSizeMM(std::uint32_t displayNumber) override;
    std::optional<ScreenInfo> mainScreen() override;
    Point pointerLocation() override;
    void setChangeHandler(std::function<void()> handler) override;

    // Trust: an agent said Hello and the compositor still owns its name.
    bool isTrusted() override;
    bool requestTrustWithPrompt() override;
    std::string settingsLocation() override;
    // On a Wayland desktop without an agent of Ostrel's: which desktops it runs on.
    std::optional<std::string> unavailableReason() override;

    // InputEvents: an interactive move or resize is the left button held from its start to its end.
    std::optional<MonitorToken> addGlobalMonitor(InputEventType type, std::function<void()> handler) override;
    std::optional<MonitorToken> addLocalMonitor(InputEventType type, std::function<void()> handler) override;
    void removeMonitor(MonitorToken token) override;
    double secondsSinceLastKeyDown() override;

private:
    void onHello(const agent::AgentInfo& info);
    void onReport(const std::vector<agent::Event>& events);
    // Gives outputs the agent could name only by index their KWin connector's id, and windows
    // on them the same; the renames hold until the next outputs report or a new agent.
    void nameIndexedOutputs(std::vector<agent::Event>& events);
    void onCompositorGone();
    void releaseWaiters();
    void log(const std::string& line);
    std::optional<Rect> windowFrame(std::uint64_t handle) const;

    SerialQueue& mainQueue;
    Options options;
    DesktopEntries desktopEntries;  // the compositor's app ids are entry identifiers
    AgentModel model;
    std::unique_ptr<AgentBus> bus;
    std::unique_ptr<KWinScript> script;
    std::thread::id mainThread;

    std::atomic<bool> agentReady{false};
    std::atomic<float> timeoutSeconds{1.0f};

    // Answers the engine waits for: frames by request, synced tokens.
    std::mutex waitMutex;
    std::condition_variable answered;
    std::map<std::uint64_t, std::optional<Rect>> appliedFrames;  // compositor space
    std::uint64_t nextRequest = 1;
    std::uint64_t lastSynced = 0;
    std::uint64_t nextToken = 1;
    std::uint64_t generation = 0;  // grows when the agent goes: waiters stop waiting

    std::mutex policyMutex;
    std::function<agent::OpeningPolicy()> policySource;
    std::optional<std::string> sentPolicy;  // its JSON text, as the agent has it

    std::mutex handlerMutex;
    std::function<void()> windowAppeared;
    std::function<void()> displaysChanged;
    std::function<void(const std::string&)> menuActivated;
    std::optional<agent::Menu> menu;
    struct Monitor {
        InputEventType type;
        std::function<void()> handler;
    };
    std::map<MonitorToken, Monitor> monitors;
    std::map<std::string, std::string> outputRenames;  // index id -> stable id; main thread
    MonitorToken nextMonitor = 1;
    std::unique_ptr<QTimer> policyTimer;
    // The screens the change handler last saw: a new agent's first report of the same outputs is
    // no change. Main thread only.
    std::vector<ScreenInfo> screensSeen;
    std::function<void()> menuOpened, menuClosed;  // main thread only
};

}  // namespace ostrel
