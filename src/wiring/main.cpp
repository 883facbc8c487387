// Process entry: reads the command line, builds every real object once, hands each its
// collaborators, and runs the event loop until the program quits.
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/DragMonitor.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/ControlCommands.h"
#include "app/ProblemLog.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/Diag.h"
#include "engine/MaximizeEngine.h"
#include "geometry/ScreenCache.h"
#include "menubar/MaximizeEngineSettingsControl.h"
#include "menubar/StatusItemController.h"
#include "placement/PlacementStore.h"
#include "platform/linux/AsioSerialQueue.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/ControlServer.h"
#include "platform/linux/ControlSocket.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/NullUpdateFramework.h"
#include "platform/linux/SettingsFile.h"
#include "platform/linux/SignalWatcher.h"
#include "platform/linux/SingleInstanceLock.h"
#include "platform/linux/SteadyClock.h"
#include "platform/linux/Syslog.h"
#include "platform/linux/XdgLocations.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtDesktopNotifier.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtPreferencesWindow.h"
#include "platform/qt/QtStatusBar.h"
#include "platform/wayland/WaylandDesktop.h"
#include "platform/x11/PreMapPlacer.h"
#include "platform/x11/X11Desktop.h"
#include "session/LoginItem.h"
#include "session/Permissions.h"
#include "wiring/BackendChoice.h"
#include "wiring/BuildSettings.h"
#include "wiring/ControlCommandLine.h"
#include "wiring/DiagLogLocation.h"
#include "wiring/GnomeExtensionCommandLine.h"
#include "wiring/MaximizeEngineLifecycle.h"
#include "wiring/OwnedStatusItem.h"
#include "wiring/PlacementStoreFlush.h"
#include "wiring/PreMapOpening.h"
#include "wiring/TrayControlTarget.h"
#include "wiring/WaylandMenuChannel.h"
#include "wiring/WaylandOpeningPolicy.h"

using namespace ostrel;

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // `ostrel pause` and the other control commands talk to the running instance and exit.
    if (!arguments.empty() && isControlCommand(arguments.front())) return runControlCommandLine(arguments);
    if (!arguments.empty() && arguments.front() == gnomeExtensionCommand)
        return runGnomeExtensionCommandLine(arguments);

    const auto command = CommandLine::parse(arguments, BuildSettings::version());
    if (command.action != CommandLine::Action::run) {
        (command.action == CommandLine::Action::usageError ? std::cerr : std::cout) << command.text;
        return command.exitStatus;
    }

    // Without any display the toolkit would abort with a message of its own; say what is needed
    // instead. A Wayland session without X access still starts (untrusted, tray over D-Bus).
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    if (!X11Desktop::displayReachable() && (waylandDisplay == nullptr || *waylandDisplay == '\0')) {
        const char* display = std::getenv("DISPLAY");
        std::cerr << "ostrel: cannot connect to the X display"
                  << (display != nullptr && *display != '\0' ? std::string(" ") + display
                                                             : std::string(" (DISPLAY is not set)"))
                  << "; Ostrel keeps the windows of an X11 session maximized and needs one to run\n";
        return 1;
    }

    // A peer closing a connection must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    XdgLocations locations;
    auto environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    SingleInstanceLock instance(SingleInstanceLock::defaultLockFile(
        locations, SingleInstanceLock::sessionName(environment("DISPLAY"), environment("WAYLAND_DISPLAY"))));
    if (instance.outcome() == SingleInstanceLock::Outcome::heldByAnother) {
        std::cerr << "Ostrel is already running\n";
        return 1;
    }
    if (instance.outcome() == SingleInstanceLock::Outcome::unavailable) {
        std::cerr << "ostrel: " << instance.error() << "; a second copy would not be noticed\n";
    }

    const std::string bundleID = BuildSettings::bundleIdentifier();
    SteadyClock clock;
    // The usual log is one machine-wide name; when another account holds it (a single `sudo
    // ostrel`, a second user), this user's runs log beside the control socket instead.
    const auto logLocation = chooseDiagLog(
        Diag::productionPath, ControlSocket::defaultPath(locations.runtimeDirectory()).parent_path());
    if (!logLocation.whyNotUsual.empty()) {
        std::cerr << "ostrel: not logging to " << Diag::productionPath << ": " << logLocation.whyNotUsual
                  << "; the diagnostic log is " << logLocation.path.string() << "\n";
    }
    AsioSerialQueue diagQueue("com.kelvane.ostrel.diag");
    Diag diag(logLocation.path, diagQueue);
    ProblemLog problems(diag, std::cerr);
    SettingsFile settings(locations.configDirectory() / "ostrel" / "settings.json",
                          [&problems](const std::string& problem) { problems.log("settings: " + problem); });
    AsioSerialQueue placementQueue("com.kelvane.ostrel.placements");
    const auto dataHome =
        locations.applicationSupportDirectory().value_or(locations.homeDirectory() / ".local/share");
    PlacementStore placements(dataHome / "Ostrel", placementQueue, problems);
    AsioSerialQueue engineQueue("com.kelvane.ostrel.engine");

    QtApplication application(argc, argv);
    // The toolkit takes every locale category from the environment; numbers in the log, the
    // placement file and the settings file are written the same way in every locale.
    std::setlocale(LC_NUMERIC, "C");
    application.setActivationPolicy(AppActivationPolicy::accessory);
    // The preferences window must be recognised as the program's own, never placed by it.
    application.setDesktopEntryId(bundleID);
    QtMainQueue mainQueue;
    // SIGTERM, SIGINT and SIGHUP take the same way out as the menu's Quit.
    SignalWatcher signals(mainQueue, [&application](int) { application.terminate(); });

    // Read after QApplication, which sets the C library's locale from the environment.
    LinuxSystemInfo systemInfo({bundleID, BuildSettings::version(), BuildSettings::version()});
    CurlHttpClient http;
    Analytics analytics(BuildSettings::analytics(), http, systemInfo, clock, mainQueue);

    Syslog systemLog;
    const auto executable = AutostartLoginItem::runningExecutable().value_or("");
    AutostartLoginItem loginService(locations.configDirectory() / "autostart", executable);
    // The first-run notice goes to the desktop's notification server, or else the tray icon.
    QtDesktopNotifier notifier(
        [](const std::string& title, const std::string& body) { QtStatusBar::showMessage(title, body); });
    // Launch at login is on by default only for an installed program: a copy in a build tree or
    // a temporary folder must not leave an entry pointing into it.
    LoginItem loginItem(loginService, settings, systemLog, AutostartLoginItem::isSystemLocation(executable),
                        &notifier);
    NullUpdateFramework updates;

    // X11 outside a Wayland session. In one, every window (Xwayland ones too) goes through the
    // compositor's agent; on a desktop without one the program runs untrusted.
    const Backend backend = chooseBackend(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"),
                                          &WaylandDesktop::nameOnSessionBus);
    std::unique_ptr<X11Desktop> x11;
    std::unique_ptr<WaylandDesktop> wayland;
    if (backend == Backend::x11) {
        // Connects to the display Qt uses ($DISPLAY). Without a window manager that can move
        // windows the program runs untrusted, and its trust item says why.
        x11 = std::make_unique<X11Desktop>(mainQueue, std::string{}, X11Desktop::defaultHelpLocation,
                                           [&diag](const std::string& line) { diag.log("x11: " + line); });
        x11->setConnectionLostHandler([&application] { application.terminate(); });
    } else {
        const auto compositor = backend == Backend::kwin         ? WaylandDesktop::Compositor::kwin
                                : backend == Backend::gnomeShell ? WaylandDesktop::Compositor::gnomeShell
                                                                 : WaylandDesktop::Compositor::none;
        wayland = std::make_unique<WaylandDesktop>(
            mainQueue, WaylandDesktop::Options{compositor, kwinScriptPath(executable).string(),
                                               X11Desktop::defaultHelpLocation,
                                               [&diag](const std::string& line) { diag.log(line); }});
    }
    WindowAccess& windowAccess = x11 ? x11->windowAccess() : wayland->windowAccess();
    Workspace& workspace = x11 ? x11->workspace() : wayland->workspace();
    DisplayProvider& displays = x11 ? x11->displays() : wayland->displays();
    InputEvents& input = x11 ? x11->input() : wayland->input();
    WindowList& windowList = x11 ? x11->windowList() : wayland->windowList();
    Trust& trust = x11 ? x11->trust() : wayland->trust();

    ScreenCache screens(displays);
    DragMonitor dragMonitor(input, clock);
    Permissions permissions(trust, workspace);
    MaximizeEngine engine(EngineCollaborators{windowAccess, workspace, screens, dragMonitor, placements,
                                              settings, diag, analytics, windowList, clock, engineQueue,
                                              bundleID, trust});
    // A window that appears is placed by a prompt tick instead of waiting for the timer. The
    // requester may outlive the engine (the X reader thread calls it) and then does nothing.
    if (x11) x11->setClientListGrewHandler(engine.promptTickRequester());
    // On X11 a new window that is to fill the work area is given it before its first map, on a
    // reader thread of its own; destroyed before the engine, whose published policy it reads.
    std::unique_ptr<DesktopEntries> preMapEntries;
    std::unique_ptr<PreMapPlacer> preMap;
    if (x11) {
        preMapEntries = std::make_unique<DesktopEntries>(DesktopEntries::applicationDirsFromEnvironment());
        preMap = std::make_unique<PreMapPlacer>(
            std::string{}, *preMapEntries,
            [&engine](const PreMapWindow& window) { return preMapPlacementFor(engine, window); });
        preMap->start();
    }
    if (wayland) {
        wayland->setWindowAppearedHandler(engine.promptTickRequester());
        WaylandDesktop* desktop = wayland.get();
        wayland->setOpeningPolicySource([&engine, &trust, desktop] {
            return openingPolicyFrom(engine, trust.isTrusted(), [desktop] {
                return desktop->applicationsWhereCategories(&MaximizeEngine::isUtilityByCategory);
            });
        });
    }
    // GNOME Shell has no tray: its agent draws the program's icon and menu in the top bar.
    QtStatusBar trayStatusBar;
    std::unique_ptr<WaylandMenuChannel> menuChannel;
    std::unique_ptr<AgentStatusBar> topBarStatusBar;
    if (backend == Backend::gnomeShell) {
        menuChannel = std::make_unique<WaylandMenuChannel>(*wayland);
        topBarStatusBar = std::make_unique<AgentStatusBar>(*menuChannel, agentIconFiles(executable));
    }
    StatusBar& statusBar = topBarStatusBar ? static_cast<StatusBar&>(*topBarStatusBar) : trayStatusBar;
    MaximizeEngineLifecycle engineLifecycle(engine);
    MaximizeEngineSettingsControl engineSettings(engine);
    PlacementStoreFlush placementFlush(placements);

    // The command line's pause, resume, maximize-all and status go through the tray's own
    // actions, so each does exactly what its menu item does.
    std::weak_ptr<StatusItemController> tray;
    TrayControlTarget controlTarget([&tray] { return tray.lock().get(); }, engine, permissions, settings,
                                    workspace, logLocation.path.string(),
                                    [&settings] { return settings.lastWriteError(); });

    // The settings without a menu row, changed through the same commands as the command line's.
    QtPreferencesWindow preferences(controlTarget);
    controlTarget.setPreferencesOpener([&preferences] { preferences.open(); });
    // `ostrel sync` ends with a round trip on the connection the engine writes through.
    if (x11) controlTarget.setServerRoundTrip([&x11] { x11->windowServerRoundTrip(); });
    if (wayland) {
        // A sync with the agent, then one more pass over what it reported.
        controlTarget.setServerRoundTrip([&wayland] { wayland->roundTrip(); });
        controlTarget.setTickAfterRoundTrip(true);
        if (backend == Backend::gnomeShell) controlTarget.setUntrustedAdvice(gnomeExtensionAdvice);
        if (backend == Backend::unsupportedWayland)
            controlTarget.setUntrustedAdvice([] {
                return std::string(
                    "this Wayland desktop cannot be served; Ostrel runs on X11 desktops, "
                    "KDE Plasma (KWin) and GNOME Shell");
            });
    }

    AppDelegate delegate(AppDelegateCollaborators{
        application, windowAccess, diag, screens, displays, dragMonitor, loginItem, engineLifecycle,
        placementFlush, analytics, permissions, updates, mainQueue,
        [&]() -> std::unique_ptr<StatusController> {
            auto controller = std::make_shared<StatusItemController>(
                engineSettings, statusBar, permissions, loginItem, analytics, settings, workspace, displays,
                input, mainQueue, application, systemInfo);
            controller->setPreferencesOpener([&preferences] { preferences.open(); });
            tray = controller;
            return std::make_unique<OwnedStatusItem>(controller);
        }});
    // Declared after the delegate so that it stops serving before the tray goes away.
    ControlServer control(mainQueue,
                          ControlServer::PendingHandler(
                              [&controlTarget](const std::string& request, ControlServer::Reply reply) {
                                  answerControlRequest(controlTarget, request, std::move(reply));
                              }));
    mainQueue.async([&] {
        delegate.applicationDidFinishLaunching();
        // Launch started the log afresh; what happened to the settings file before is said again.
        if (const auto problem = settings.loadProblem(); !problem.empty()) diag.log("settings: " + problem);
        // The agent's first calls arrive once the main loop runs.
        if (std::string problem; wayland && !wayland->start(problem)) {
            problems.log("wayland: " + problem + "; Ostrel runs without moving windows");
        }
        // Listen only once the tray exists, and only while this instance holds the lock: listening
        // replaces whatever is at the socket path.
        std::string error;
        if (instance.outcome() == SingleInstanceLock::Outcome::acquired &&
            !control.listen(ControlSocket::defaultPath(locations.runtimeDirectory()), error)) {
            std::cerr << "ostrel: the command line cannot reach this instance: " << error << "\n";
        }
    });
    application.run();
    return 0;
}
