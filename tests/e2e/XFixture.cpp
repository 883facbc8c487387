// The private desktop: processes, the server's own connection, readings and XTEST input.
#include "XFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

// Runs a private X server with an optional window manager, then reads and drives its windows over
// one XCB connection of its own. The constructor makes a temporary folder, starts the server and
// then the manager; a step that fails leaves its reason in failureText and ends construction
// there. Programs start through forkExec, each in its own process group; those started by spawn
// are also noted in children and logs. Exit statuses collected by stop and waitExit stay in
// reapedChildren, which keeps a collected process id from being signalled again. Readings ask the
// server anew, except for cached atoms, and actions go out as client messages or XTEST events.
extern char** environ;

namespace ostrel::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds on the steady clock, so a change of the system time cannot stretch or cut a timeout.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Finds the full path beforehand because execve does not search PATH. A name with a slash comes
// back unchecked; an empty result means that no folder in PATH holds an executable of that name.
std::string which(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        const std::string candidate = d + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// fork and exec with everything prepared beforehand, so that the child calls only
// async-signal-safe functions.
pid_t forkExec(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& logPath, int keepFd) {
    // A name that cannot be found fails here, before the fork, so the caller gets -1 instead of a
    // child that exits at once.
    const std::string path = which(argv.at(0));
    if (path.empty()) return -1;
    std::vector<std::string> envStrings;
    // Inherited variables that env also sets are left out, so an overridden key occurs once in the
    // child. With HOME in env, the inherited HOME entry is skipped and the new one is appended
    // below.
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        if (!env.count(key)) envStrings.push_back(kv);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> av, ev;
    // av and ev hold raw pointers into args and envStrings. Neither vector may change once the
    // pointers are taken, or execve would get dangling ones.
    std::vector<std::string> args = argv;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : envStrings) ev.push_back(e.data());
    ev.push_back(nullptr);
    // Close-on-exec applies to this descriptor alone: the copies that dup2 makes on 1 and 2 lose
    // the flag and stay open in the program. If the log cannot be opened, the child keeps the
    // parent's output streams.
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

    // The child leads a process group of its own, so that a signal to the negative id also reaches
    // the processes it starts.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
        }
        // The flag is cleared in the child, after the fork, so this one program inherits the
        // descriptor while the parent's copy stays close-on-exec.
        if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
        ::execve(path.c_str(), av.data(), ev.data());
        ::_exit(127);
    }
    if (logFd >= 0) ::close(logFd);
    // Set on both sides of the fork: whichever process runs first, the group exists before the
    // parent can signal it.
    if (pid > 0) ::setpgid(pid, pid);
    // A positive id says that the fork worked, not the exec. A program that cannot be executed
    // shows up later as exit status 127.
    return pid;
}

// Polls every 10 ms without blocking, so the timeout holds even if the process never ends. The
// first check comes before the deadline test, so a timeout of 0 still looks once.
bool reaped(pid_t pid, double timeoutSeconds, int* status) {
    const auto start = Clock::now();
    while (true) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        // ECHILD means there is nothing left to wait for and counts as done. status is then not
        // written, which is why callers set it to 0 first.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (since(start) >= timeoutSeconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// The text serves failure messages and, in availableManagers, also as the program name to look up.
// awesome_tiling is a label and not a program: startManager runs awesome for it.
std::string wmName(WindowManager wm) {
    switch (wm) {
        case WindowManager::none:
            return "none";
        case WindowManager::openbox:
            return "openbox";
        case WindowManager::xfwm4:
            return "xfwm4";
        case WindowManager::icewm:
            return "icewm";
        case WindowManager::fluxbox:
            return "fluxbox";
        case WindowManager::awesome:
            return "awesome";
        case WindowManager::awesomeTiling:
            return "awesome_tiling";
        case WindowManager::i3:
            return "i3";
        case WindowManager::herbstluftwm:
            return "herbstluftwm";
        case WindowManager::fvwm3:
            return "fvwm3";
        case WindowManager::metacity:
            return "metacity";
    }
    return "?";
}

// Checks these four managers and no others, so the rest of the enum is not returned even where it
// is installed. A manager counts as available when its program is found in PATH.
std::vector<WindowManager> availableManagers() {
    std::vector<WindowManager> out;
    for (auto wm :
         {WindowManager::openbox, WindowManager::xfwm4, WindowManager::icewm, WindowManager::fluxbox})
        if (!which(wmName(wm)).empty()) out.push_back(wm);
    return out;
}

// Rounds to whole pixels, so two rectangles that differ by a fraction can print alike. Position
// 10,20 with size 300x200 gives "(10,20 300x200)".
std::string describe(const Rect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.0f,%.0f %.0fx%.0f)", r.minX(), r.minY(), r.width(), r.height());
    return buf;
}

std::string describe(const std::optional<Rect>& r) { return r ? describe(*r) : "none"; }

// Describes a dock window along the top edge that reserves its space; createWindow turns the
// result into a real window with both strut properties.
HelperWindow topPanel(const std::string& title, const Rect& r) {
    // _NET_WM_STRUT_PARTIAL: the top edge loses the panel's height over its x range.
    const auto top = static_cast<std::uint32_t>(r.maxY());
    // The end of the range is inclusive. A panel 1280 wide at x 0 reserves 0 to 1279; with 1280 it
    // would reach one pixel into whatever lies to its right.
    const auto fromX = static_cast<std::uint32_t>(r.minX()), toX = static_cast<std::uint32_t>(r.maxX() - 1);
    return HelperWindow{.rect = r,
                        .title = title,
                        .type = "DOCK",
                        .strut = std::array<std::uint32_t, 12>{0, 0, top, 0, 0, 0, 0, 0, fromX, toX, 0, 0}};
}

// ---- lifecycle ----------------------------------------------------------------------------

XDesktop::XDesktop(Options o) : options(o) {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/ostrel-e2e-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) {
        failureText = "cannot make a temporary folder";
        return;
    }
    // tmp stays empty until the folder exists; the destructor relies on that to know whether there
    // is anything to remove.
    tmp = made;
    for (const char* sub : {"config", "data", "cache", "state", "runtime"})
        std::filesystem::create_directories(tmp / sub);
    // The XDG rules ask for a runtime folder that its owner alone can access, and programs may
    // refuse or warn about one with wider rights.
    std::filesystem::permissions(tmp / "runtime", std::filesystem::perms::owner_all);
    // The server comes first because the manager's environment needs the display name that
    // startServer finds out.
    if (!startServer()) return;
    if (options.wm != WindowManager::none && !startManager()) return;
}

// Takes things down in dependency order: child processes, then the connection, then the server,
// and the folder last because the processes write into it.
XDesktop::~XDesktop() {
    std::vector<pid_t> running;
    // Latest started first. Processes already collected are left out, since the system may have
    // given their ids to something else.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!reapedChildren.count(*it)) running.push_back(*it);
    }
    // Everyone gets SIGTERM before anyone is waited for, so the processes shut down side by side
    // and their delays do not add up.
    for (const pid_t pid : running) ::kill(-pid, SIGTERM);
    for (const pid_t pid : running) {
        int status = 0;
        if (!reaped(pid, 2.0, &status)) {
            ::kill(-pid, SIGKILL);
            reaped(pid, 2.0, &status);
        }
    }
    if (conn) xcb_disconnect(conn);
    // server is 0 after killServer and -1 when the start failed; neither may reach kill, where
    // such values address whole groups of processes.
    if (server > 0) {
        ::kill(server, SIGTERM);
        int status = 0;
        if (!reaped(server, 3.0, &status)) {
            ::kill(server, SIGKILL);
            reaped(server, 2.0, &status);
        }
    }
    // Setting OSTREL_E2E_KEEP to anything, even to nothing, keeps the folder with its logs and
    // generated configuration for a look after the run.
    if (!tmp.empty() && !std::getenv("OSTREL_E2E_KEEP")) {
        // Helpers that outlive their group by a moment (xfwm4's settings daemon) may write into
        // the folder once more: remove until it stays gone.
        for (int i = 0; i < 40; ++i) {
            // With an error code, a failed removal does not throw out of the destructor; the next
            // pass tries again. The pause comes before the existence check, so a late write is
            // noticed. Forty passes add up to about a second of pauses.
            std::error_code ec;
            std::filesystem::remove_all(tmp, ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (!std::filesystem::exists(tmp)) break;
        }
    }
}

// Home and the per-user XDG folders lie in tmp, so a program neither sees the real user's settings
// nor changes them. The system folders stay, which lets packaged defaults apply. Variables not
// named here, PATH among them, are inherited through forkExec.
std::map<std::string, std::string> XDesktop::environment() const {
    return {{"DISPLAY", displayName},
            {"HOME", tmp.string()},
            {"XDG_CONFIG_HOME", (tmp / "config").string()},
            {"XDG_DATA_HOME", (tmp / "data").string()},
            {"XDG_CACHE_HOME", (tmp / "cache").string()},
            {"XDG_STATE_HOME", (tmp / "state").string()},
            {"XDG_RUNTIME_DIR", (tmp / "runtime").string()},
            {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
            {"XDG_CONFIG_DIRS", "/etc/xdg"},
            {"DBUS_SESSION_BUS_ADDRESS", ""}};
}

// Xvfb chooses a free display by itself and writes the number into a pipe, so several desktops can
// run at once without agreeing on numbers.
bool XDesktop::startServer() {
    int fds[2];
    // Both ends are close-on-exec, and forkExec reopens the way for the write end in Xvfb alone. A
    // copy in another process would keep the pipe open after Xvfb died, and the read below would
    // not see its end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failureText = "pipe failed";
        return false;
    }
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    // The environment map is empty because environment() needs a display name that does not exist
    // yet. With -noreset the server keeps its state when its last client leaves.
    server = forkExec({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                       "tcp", "-noreset"},
                      {}, (tmp / "Xvfb.log").string(), fds[1]);
    ::close(fds[1]);
    // The parent's own write end is closed by now. That makes read return 0 when Xvfb exits
    // without an answer, so the loop ends early and does not sit out the 15 seconds.
    if (server <= 0) {
        ::close(fds[0]);
        failureText = "cannot start Xvfb";
        return false;
    }
    std::string number;
    const auto start = Clock::now();
    while (since(start) < 15) {
        // The short poll lets the loop return to its deadline test. Bytes are then taken one at a
        // time up to the newline: "99" and a newline become display ":99".
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number.push_back(c);
    }
    ::close(fds[0]);
    // Still empty after a timeout or when the pipe closed before a digit arrived.
    if (number.empty()) {
        failureText = "Xvfb did not report a display";
        return false;
    }
    displayName = ":" + number;
    conn = xcb_connect(displayName.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for.
    if (xcb_connection_has_error(conn)) {
        failureText = "cannot connect to " + displayName;
        return false;
    }
    root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    return true;
}

// Writes files for the managers that need them and does nothing for the others. It has to run
// before the manager starts, as the files are read at startup.
void XDesktop::prepareManagerConfig() {
    if (options.wm == WindowManager::fluxbox) {
        // Without a background setting of its own, fluxbox's wallpaper helper fails and opens an
        // error window (a real managed client) on every start.
        std::filesystem::create_directories(tmp / ".fluxbox");
        // tmp is the HOME that environment() passes on, so this is the manager's own ~/.fluxbox.
        std::ofstream(tmp / ".fluxbox" / "overlay") << "background: none\n";
        std::ofstream(tmp / ".fluxbox" / "init")
            << "session.styleOverlay: " << (tmp / ".fluxbox" / "overlay").string()
            << "\nsession.screen0.rootCommand:\n";
    }
    if (options.wm == WindowManager::awesome || options.wm == WindowManager::awesomeTiling) {
        // One tag with one layout, no bar, no rules: what the layout does is all there is.
        const char* layout = options.wm == WindowManager::awesome ? "floating" : "tile";
        std::ofstream(tmp / "awesome.lua")
            << "local awful = require(\"awful\")\n"
            << "awful.layout.layouts = { awful.layout.suit." << layout << " }\n"
            << "awful.screen.connect_for_each_screen(function(s)\n"
            << "  awful.tag({ \"1\" }, s, awful.layout.suit." << layout
            << ")\n"
            // Tiles that match no half or third of the screen.
            << "  s.tags[1].master_width_factor = 0.62\n"
            << "end)\n";
    }
    if (options.wm == WindowManager::i3) {
        // The packaged configuration's bar (a dock that reserves space, i3 publishing no work
        // area), without its first-start wizard.
        std::ofstream(tmp / "i3.config") << "# i3 config file (v4)\nfont pango:monospace 8\nbar {\n  "
                                            "position bottom\n  status_command i3status\n}\n";
    }
    if (options.wm == WindowManager::herbstluftwm) {
        // Without the packaged autostart, which starts a panel; with gaps, so that even a window
        // alone in its frame does not fill the screen.
        // Its last line tells the fixture that the gaps are in place.
        std::ofstream(tmp / "herbstluftwm.autostart") << "#!/bin/sh\nherbstclient set frame_gap 12\n"
                                                      << "herbstclient set window_gap 12\n"
                                                      << "touch \"$HOME/herbstluftwm.started\"\n";
        // The manager executes this file as a program, so it needs the execute permission that a
        // new file lacks.
        std::filesystem::permissions(tmp / "herbstluftwm.autostart", std::filesystem::perms::owner_all);
    }
}

// Passes through stages, each relying on the one before: the manager announces itself, it really
// manages a probe window, its late start work is done, and the work area holds still. The first
// stages fail with the manager's log in failureText; the last one is a wait without a verdict.
bool XDesktop::startManager() {
    prepareManagerConfig();
    std::vector<std::string> argv;
    switch (options.wm) {
        case WindowManager::openbox:
            argv = {"openbox"};
            break;
        case WindowManager::xfwm4:
            // xfwm4 gets a session bus of its own. The recorded process is dbus-run-session, and
            // signals to its group reach xfwm4 as well.
            argv = {"dbus-run-session", "--", "xfwm4", "--compositor=off"};
            break;
        case WindowManager::icewm:
            argv = {"icewm"};
            break;
        case WindowManager::fluxbox:
            argv = {"fluxbox"};
            break;
        case WindowManager::awesome:
        case WindowManager::awesomeTiling:
            argv = {"awesome", "-c", (tmp / "awesome.lua").string()};
            break;
        case WindowManager::herbstluftwm:
            argv = {"herbstluftwm", "--autostart", (tmp / "herbstluftwm.autostart").string()};
            break;
        case WindowManager::fvwm3:
            argv = {"fvwm3"};  // no ~/.fvwm: its default configuration, with its panel
            break;
        case WindowManager::metacity:
            argv = {"metacity"};
            break;
        case WindowManager::i3:
            argv = {"i3", "-c", (tmp / "i3.config").string()};
            break;
        case WindowManager::none:
            return true;
    }
    if (spawn(argv) <= 0) {
        failureText = "cannot start " + wmName(options.wm);
        return false;
    }
    if (!eventually([&] { return managerReady(); }, 20)) {
        // children.back() is the manager here: spawn has just added it, and nothing else is
        // spawned before this method returns.
        failureText = wmName(options.wm) + " did not come up; its log:\n" + logOf(children.back());
        return false;
    }
    // A manager that has announced itself may still be starting: openbox sometimes leaves a
    // window mapped right then alone for good. Probe until a window gets managed.
    auto listed = [&](xcb_window_t w) {
        for (xcb_window_t c : clientList())
            if (c == w) return true;
        return false;
    };
    bool managing = false;
    const auto probing = Clock::now();
    // Every round maps a new window, since one that the manager overlooked may stay overlooked. A
    // round waits half a second for it to be listed, and new rounds start for up to 20 seconds.
    while (!managing && since(probing) < 20) {
        HelperWindow probe;
        probe.title = "probe";
        // createWindow would otherwise wait up to 10 seconds for each overlooked probe.
        probe.waitManaged = false;
        const xcb_window_t w = createWindow(probe);
        const auto start = Clock::now();
        while (!(managing = listed(w)) && since(start) < 0.5)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        destroyWindow(w);
        // The client list is updated by the manager some time after the window is gone. Waiting
        // for that keeps the probe out of the lists that later code reads.
        const auto gone = Clock::now();
        while (listed(w) && since(gone) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!managing) {
        failureText = wmName(options.wm) + " does not manage windows; its log:\n" + logOf(children.back());
        return false;
    }
    // The tiling managers lay windows out anew when their own start ends (herbstluftwm's gaps,
    // i3's bar): a test's windows come after that.
    if (options.wm == WindowManager::herbstluftwm &&
        !eventually([&] { return std::filesystem::exists(tmp / "herbstluftwm.started"); }, 20)) {
        failureText = "herbstluftwm did not run its autostart; its log:\n" + logOf(children.back());
        return false;
    }
    if (options.wm == WindowManager::i3 &&
        !eventually([&] { return viewableOfClass(root, "i3bar", 3); }, 20)) {
        failureText = "i3bar did not come up; i3's log:\n" + logOf(children.back());
        return false;
    }
    // Let the manager finish its own start (panels, toolbars, work area) before tests look.
    std::optional<Rect> previous;
    // Tells "no reading yet" from "read, but no work area". Without it, a manager that publishes
    // none would match the empty previous value on the very first look.
    bool seen = false;
    // Done when two readings in a row agree. The result is ignored on purpose: a work area that is
    // still changing after 3 seconds does not fail the start.
    eventually(
        [&] {
            auto wa = workArea();
            const bool same = seen && wa == previous;
            seen = true;
            previous = wa;
            return same;
        },
        3);
    return true;
}

// Searches the window tree depth first for a viewable window whose class matches. A depth of 1
// covers the direct children; startManager passes 3 so that a bar inside a frame is found too.
// Windows that vanish during the search give no reply and are passed over.
bool XDesktop::viewableOfClass(xcb_window_t under, const std::string& windowClass, int depth) {
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(conn, xcb_query_tree(conn, under), nullptr));
    if (!t) return false;
    const xcb_window_t* kids = xcb_query_tree_children(t.p);
    for (int i = 0; i < xcb_query_tree_children_length(t.p); ++i) {
        Reply<xcb_get_property_reply_t> c(xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, kids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
        if (c && c->format == 8) {
            // "instance\0class\0"
            const std::string text(static_cast<const char*>(xcb_get_property_value(c.p)),
                                   std::size_t(xcb_get_property_value_length(c.p)));
            const std::size_t start = text.find('\0');
            // Cuts out the second of the two strings. For "i3bar\0i3bar\0" start is 5 and the next
            // terminator is at 11, so 11 - 5 - 1 = 5 characters are taken from position 6. If the
            // last terminator is missing, substr stops at the end of the text.
            const std::string cls = start == std::string::npos
                                        ? std::string()
                                        : text.substr(start + 1, text.find('\0', start + 1) - start - 1);
            if (cls == windowClass && isViewable(kids[i])) return true;
        }
        if (depth > 1 && viewableOfClass(kids[i], windowClass, depth - 1)) return true;
    }
    return false;
}

// The root names a check window, and that window has to name itself. This tells a running manager
// from a property left on the root by one that has gone.
bool XDesktop::managerReady() {
    auto check = atomsOf(root, "_NET_SUPPORTING_WM_CHECK");
    if (check.empty() || check[0] == 0) return false;
    auto self = atomsOf(check[0], "_NET_SUPPORTING_WM_CHECK");
    if (self.empty() || self[0] != check[0]) return false;
    auto supported = atomsOf(root, "_NET_SUPPORTED");
    switch (options.wm) {
        case WindowManager::awesome:
        case WindowManager::awesomeTiling:
        case WindowManager::i3:
        case WindowManager::herbstluftwm:
            // Neither a work area nor (awesome) the move-resize message: the support list will do.
            return !supported.empty();
        default:
            break;
    }
    // The other managers have to list the message that moveResize sends and also publish a work
    // area, as tests depend on both.
    const xcb_atom_t want = atom("_NET_MOVERESIZE_WINDOW");
    // i3 publishes no work area at all.
    for (auto a : supported)
        if (a == want) return options.wm == WindowManager::i3 || !atomsOf(root, "_NET_WORKAREA").empty();
    return false;
}

// Entries in extra win over those of environment(). The returned id is positive once the process
// is forked; otherwise nothing is recorded and no log can be looked up.
pid_t XDesktop::spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra) {
    auto env = environment();
    for (const auto& [k, v] : extra) env[k] = v;
    // children only grows, so each recorded process gets a log file of its own.
    const std::string log = (tmp / ("proc-" + std::to_string(children.size()) + ".log")).string();
    const pid_t pid = forkExec(argv, env, log, -1);
    if (pid > 0) {
        children.push_back(pid);
        reapedChildren.erase(pid);  // an id used again, now by this child
        logs[pid] = log;
    }
    return pid;
}

// Runs a program that sees privateTmp as /tmp, in a mount namespace of its own. unshare and the
// shell both replace themselves by exec, so the returned id ends up being the program's. Creating
// the namespace and mounting need the matching privileges; without them the wrapper exits with an
// error although the id was positive.
pid_t XDesktop::spawnWithPrivateTmp(const std::vector<std::string>& argv,
                                    const std::filesystem::path& privateTmp,
                                    const std::map<std::string, std::string>& extra) {
    std::filesystem::create_directories(privateTmp);
    auto env = extra;
    // Set after copying extra, so a caller cannot override the two variables that the script
    // depends on.
    env["OSTREL_PRIVATE_TMP"] = privateTmp.string();
    env["OSTREL_KEEP_HOME"] = tmp.string();
    // Folders under /tmp that must stay where they are (home(), and the folder of every argument
    // that names an existing file there, such as the program) are bound into the private folder
    // first, under the same relative path; then the private folder covers /tmp.
    const std::string script =
        "for keep in \"$OSTREL_KEEP_HOME\" \"$@\"; do "
        "case \"$keep\" in /tmp/?*) [ -e \"$keep\" ] || continue; [ -d \"$keep\" ] || keep=${keep%/*}; "
        "rel=${keep#/tmp/}; mkdir -p \"$OSTREL_PRIVATE_TMP/$rel\" && "
        "mount --bind \"$keep\" \"$OSTREL_PRIVATE_TMP/$rel\" || exit 97;; esac; done; "
        "mount --rbind \"$OSTREL_PRIVATE_TMP\" /tmp || exit 98; exec \"$@\"";
    // Private propagation keeps the mounts from showing up outside. The last "sh" becomes $0 and
    // argv follows as "$@". The script uses --rbind for /tmp so that the folders bound beneath the
    // private folder come along. Exit status 97 means that keeping a folder failed, 98 that
    // covering /tmp failed.
    std::vector<std::string> wrapped{"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return spawn(wrapped, env);
}

// Reaches the process alone, unlike stop, which addresses its whole group. A collected id is
// ignored because it may belong to another process by now.
void XDesktop::signal(pid_t pid, int sig) {
    if (!reapedChildren.count(pid)) ::kill(pid, sig);
}

// Asks the group to end, and forces it after 2 seconds. The status is kept, so a later waitExit
// answers at once and a second stop does nothing.
void XDesktop::stop(pid_t pid) {
    if (pid <= 0 || reapedChildren.count(pid)) return;
    ::kill(-pid, SIGTERM);
    int status = 0;
    if (!reaped(pid, 2.0, &status)) {
        ::kill(-pid, SIGKILL);
        reaped(pid, 2.0, &status);
    }
    reapedChildren[pid] = status;
}

// Returns the raw wait status, to be read with WIFEXITED and the like, or nothing on a timeout,
// which leaves the process running. The status is stored because the system hands it out once:
// another waitpid would find no child.
std::optional<int> XDesktop::waitExit(pid_t pid, double timeoutSeconds) {
    if (auto it = reapedChildren.find(pid); it != reapedChildren.end()) return it->second;
    int status = 0;
    if (!reaped(pid, timeoutSeconds, &status)) return std::nullopt;
    reapedChildren[pid] = status;
    return status;
}

// Reads the file as it stands now, so it also works while the process runs. Standard output and
// error are both in it; an unknown id gives an empty text.
std::string XDesktop::logOf(pid_t pid) const {
    auto it = logs.find(pid);
    if (it == logs.end()) return {};
    std::ifstream in(it->second);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the server away while its clients still run. The connection object stays for the
// destructor to release, and server becomes 0 so that the destructor does not signal the old id
// again.
void XDesktop::killServer() {
    if (server <= 0) return;
    ::kill(server, SIGTERM);
    int status = 0;
    if (!reaped(server, 3.0, &status)) {
        ::kill(server, SIGKILL);
        reaped(server, 2.0, &status);
    }
    server = 0;
}

// ---- reading ------------------------------------------------------------------------------

xcb_atom_t XDesktop::atom(const std::string& name) {
    // Atoms keep their value for the life of the server, so each name costs one round trip. The 0
    // in the request lets the server create a name it does not know yet.
    auto it = atoms.find(name);
    if (it != atoms.end()) return it->second;
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    atoms[name] = a;
    return a;
}

// Reads any property made of 32-bit items, so window ids and plain numbers as well as atoms. A
// property that is not set has format 0 and gives an empty list, as does a window that is gone.
std::vector<std::uint32_t> XDesktop::atomsOf(xcb_window_t w, const std::string& property) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, w, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
    // The length is in bytes: four frame extents are 16 bytes, hence 4 values.
    return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
}

// Empty both when no window is managed and when the manager has not set the property.
std::vector<xcb_window_t> XDesktop::clientList() { return atomsOf(root, "_NET_CLIENT_LIST"); }

// The property holds left, right, top, bottom in this order. A missing or incomplete one gives
// nothing, which callers may treat as no decoration.
std::optional<Extents> XDesktop::extents(xcb_window_t w) {
    auto v = atomsOf(w, "_NET_FRAME_EXTENTS");
    if (v.size() != 4) return std::nullopt;
    return Extents{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

// Adds the announced extents to the client's own area. A client at 105,130 sized 400x300 with
// extents 5,5,24,5 gives 100,106 and 410x329. The position is translated to the root because a
// managed window's geometry is relative to its frame. Without extents the result is the bare
// client area.
std::optional<Rect> XDesktop::outerFrame(xcb_window_t w) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr));
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 0, 0), nullptr));
    if (!g || !t) return std::nullopt;
    const Extents e = extents(w).value_or(Extents{});
    return Rect(t->dst_x - e.left, t->dst_y - e.top, g->width + e.left + e.right,
                g->height + e.top + e.bottom);
}

// Climbs from the window until the parent is the root. A window without a frame is its own answer.
// The limit of 10 levels, or a window vanishing on the way, gives nothing.
std::optional<xcb_window_t> XDesktop::frameOf(xcb_window_t w) {
    xcb_window_t current = w;
    for (int depth = 0; depth < 10; ++depth) {
        Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(conn, xcb_query_tree(conn, current), nullptr));
        if (!t) return std::nullopt;
        if (t->parent == root) return current;
        current = t->parent;
    }
    return std::nullopt;
}

// Measures the frame window itself, where outerFrame calculates from what the manager announces.
std::optional<Rect> XDesktop::frameWindowRect(xcb_window_t w) {
    auto f = frameOf(w);
    if (!f) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, *f), nullptr));
    if (!g) return std::nullopt;
    // X reports sizes without the border, while x and y already mark its outer corner. A 400x300
    // window with a border of 2 covers 404x304.
    const double b = g->border_width;
    return Rect(g->x, g->y, g->width + 2 * b, g->height + 2 * b);
}

// The property holds four numbers for each desktop. With 8 numbers and desktop 1 current, i is 1
// and items 4 to 7 are used.
std::optional<Rect> XDesktop::workArea() {
    auto v = atomsOf(root, "_NET_WORKAREA");
    if (v.size() < 4) return std::nullopt;
    auto desk = atomsOf(root, "_NET_CURRENT_DESKTOP");
    std::size_t i = desk.empty() ? 0 : desk[0];
    // Falls back to the first set when the current desktop has none: with 4 numbers and desktop 2,
    // 12 is more than 4.
    if ((i + 1) * 4 > v.size()) i = 0;
    // Positions are signed values carried in unsigned items, so they are converted back before
    // they become doubles.
    return Rect(double(std::int32_t(v[i * 4])), double(std::int32_t(v[i * 4 + 1])), v[i * 4 + 2],
                v[i * 4 + 3]);
}

// Asks the server, through the X-Resource extension, which process owns the window's connection.
// Unlike _NET_WM_PID this does not depend on what the client writes about itself.
std::optional<std::int32_t> XDesktop::resourcePid(xcb_window_t w) {
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> r(
        xcb_res_query_client_ids_reply(conn, xcb_res_query_client_ids(conn, 1, &spec), nullptr));
    if (!r) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.p); it.rem; xcb_res_client_id_value_next(&it))
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) > 0)
            return static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
    return std::nullopt;
}

// Viewable means mapped together with all its ancestors, so a client inside an unmapped frame does
// not count. Neither does a window that no longer exists.
bool XDesktop::isViewable(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The root's children are frames, not clients, so the clients are first indexed by their frame.
// Children of the root that belong to no listed client, such as the manager's own windows, drop
// out in the lookup.
std::vector<xcb_window_t> XDesktop::stackingFrontToBack() {
    std::map<xcb_window_t, xcb_window_t> byFrame;
    for (xcb_window_t c : clientList())
        if (auto f = frameOf(c)) byFrame[*f] = c;
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr));
    std::vector<xcb_window_t> out;
    if (!t) return out;
    const xcb_window_t* kids = xcb_query_tree_children(t.p);
    // The server lists children from bottom to top, so walking backwards puts the front window
    // first.
    for (int i = xcb_query_tree_children_length(t.p) - 1; i >= 0; --i) {
        auto it = byFrame.find(kids[i]);
        if (it != byFrame.end() && isViewable(it->second)) out.push_back(it->second);
    }
    return out;
}

// ---- clients ------------------------------------------------------------------------------

std::optional<Client> XDesktop::launch(const std::vector<std::string>& argv, double timeoutSeconds) {
    // Taken before the start, so that windows which were already there are not mistaken for the
    // new one.
    const auto before = clientList();
    const std::set<xcb_window_t> old(before.begin(), before.end());
    const pid_t pid = spawn(argv);
    if (pid <= 0) return std::nullopt;
    Client c{pid, 0};
    // The window has to be new, owned by exactly this process, and viewable. A wrapper that starts
    // the real program as a separate process would not match. On a timeout the process is left
    // running and ends with the desktop.
    const bool found = eventually(
        [&] {
            for (xcb_window_t w : clientList())
                if (!old.count(w) && resourcePid(w) == pid && isViewable(w)) {
                    c.window = w;
                    return true;
                }
            return false;
        },
        timeoutSeconds, [&] { return argv[0] + " has no managed window yet; log: " + logOf(pid); });
    if (!found) return std::nullopt;
    // Wait until the manager has finished placing it (frames can arrive in two steps).
    std::optional<Rect> previous;
    // Counts readings equal to the one before: the first only fills previous, so 5 takes six equal
    // readings in a row. A change or a missing frame starts the count again, and after 3 seconds
    // the client is returned regardless.
    int same = 0;
    eventually(
        [&] {
            auto now = outerFrame(c.window);
            same = (now && previous && *now == *previous) ? same + 1 : 0;
            previous = now;
            return same >= 5;
        },
        3);
    return c;
}

// Makes a window that belongs to the fixture's own connection and sets its properties from spec.
// The id is returned even if the manager did not take the window in time, so success has to be
// checked separately where it matters.
xcb_window_t XDesktop::createWindow(const HelperWindow& spec) {
    const xcb_window_t w = xcb_generate_id(conn);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    // The values must follow the order of the bits in the mask, background pixel before event
    // mask.
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, root, std::int16_t(spec.rect.minX()),
                      std::int16_t(spec.rect.minY()), std::uint16_t(spec.rect.width()),
                      std::uint16_t(spec.rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    auto setText = [&](xcb_atom_t prop, xcb_atom_t type, const std::string& v) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, prop, type, 8, std::uint32_t(v.size()), v.data());
    };
    setText(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, spec.title);
    setText(atom("_NET_WM_NAME"), atom("UTF8_STRING"), spec.title);
    // Instance and class are the same name, each with its terminator, in the layout that
    // viewableOfClass reads.
    const std::string cls = spec.windowClass + '\0' + spec.windowClass + '\0';
    setText(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, cls);
    if (!spec.type.empty()) {
        const xcb_atom_t t = atom("_NET_WM_WINDOW_TYPE_" + spec.type);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &t);
    }
    if (spec.transientFor)
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &spec.transientFor);
    // The 18 items of WM_NORMAL_HINTS: flags first, then x, y, width, height, minimum size and
    // maximum size. Items not covered by a flag are ignored.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = std::uint32_t(spec.rect.minX());
    hints[2] = std::uint32_t(spec.rect.minY());
    hints[3] = std::uint32_t(spec.rect.width());
    hints[4] = std::uint32_t(spec.rect.height());
    if (spec.fixedSize) {
        // Flags for minimum and maximum size. Setting both to the same value is how a client says
        // that it cannot be resized.
        hints[0] |= 16 | 32;
        hints[5] = hints[7] = std::uint32_t(spec.fixedSize->width);
        hints[6] = hints[8] = std::uint32_t(spec.fixedSize->height);
    }
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    if (spec.strut) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                            32, 12, spec.strut->data());
        // The older property is the first four items of the partial one, for managers that read
        // that form.
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            spec.strut->data());
    }
    // Mapped after all properties are set, because the manager reads them when it handles the map
    // request; a later type or strut could come too late for placement.
    xcb_map_window(conn, w);
    xcb_flush(conn);
    // Listed alone is not enough: the wait goes on until the window is viewable too. With
    // waitManaged off, the caller gets the id right after the request is sent.
    if (spec.waitManaged)
        eventually(
            [&] {
                for (xcb_window_t c : clientList())
                    if (c == w) return isViewable(w);
                return false;
            },
            10,
            [&] {
                bool listed = false;
                for (xcb_window_t c : clientList()) listed = listed || c == w;
                // Tells the possible causes apart when the wait fails; -1 for WM_STATE means that
                // the manager has not set it at all.
                return spec.title + " not managed (listed " + std::to_string(listed) + ", viewable " +
                       std::to_string(isViewable(w)) + ", WM_STATE " +
                       std::to_string(atomsOf(w, "WM_STATE").empty() ? -1 : int(atomsOf(w, "WM_STATE")[0])) +
                       ")";
            });
    return w;
}

// Sends the request without waiting. The window leaves the client list later, once the manager has
// noticed.
void XDesktop::destroyWindow(xcb_window_t w) {
    xcb_destroy_window(conn, w);
    xcb_flush(conn);
}

// ---- acting -------------------------------------------------------------------------------

namespace {

// Requests to the manager go to the root with these two event masks, since the manager is the
// client that selected them there. w only names the window that is meant.
void clientMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type,
                   std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = type;
    for (int i = 0; i < 5; ++i) m.data.data32[i] = data[i];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(c);
}

}  // namespace

// outer is the wanted frame including decoration, the same measure that outerFrame returns. The
// request is sent without waiting for the manager to carry it out.
void XDesktop::moveResize(xcb_window_t w, const Rect& outer) {
    // As a pager does it: a maximized window is first taken out of that state, which managers
    // hold against moves (a window placed maximized before its map is one), and the move is
    // asked once the manager has said it is out.
    const std::uint32_t vert = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    const std::uint32_t horz = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    const auto maximized = [&] {
        const auto states = atomsOf(w, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), vert) != states.end() ||
               std::find(states.begin(), states.end(), horz) != states.end();
    };
    if (maximized()) {
        // 0 removes both states in one message, and 2 marks the sender as a pager.
        clientMessage(conn, root, w, atom("_NET_WM_STATE"), {0, vert, horz, 2, 0});
        eventually([&] { return !maximized(); }, 10);
    }
    // Read after the window has left the maximized state, as a manager may decorate the two states
    // differently.
    const Extents e = extents(w).value_or(Extents{});
    // The first item packs gravity 1 (north-west, so x and y mean the frame's corner), four bits
    // that mark x, y, width and height as given, and source 2 for a pager. The size is the
    // client's: 400x300 outside with extents 5,5,24,5 asks for 390x271. Positions pass through a
    // signed type so that negative ones survive.
    clientMessage(conn, root, w, atom("_NET_MOVERESIZE_WINDOW"),
                  {1u | (0xFu << 8) | (2u << 12), std::uint32_t(std::int32_t(outer.minX())),
                   std::uint32_t(std::int32_t(outer.minY())), std::uint32_t(outer.width() - e.left - e.right),
                   std::uint32_t(outer.height() - e.top - e.bottom)});
}

void XDesktop::iconify(xcb_window_t w) {
    // 3 is the iconic state of ICCCM.
    clientMessage(conn, root, w, atom("WM_CHANGE_STATE"), {3, 0, 0, 0, 0});
}

void XDesktop::activate(xcb_window_t w) {
    // Source 2, a pager, stands for a direct wish of the user, which managers tend to follow where
    // they might hold back an application's own request.
    clientMessage(conn, root, w, atom("_NET_ACTIVE_WINDOW"), {2, 0, 0, 0, 0});
}

// Defines a logical monitor through xrandr and waits for it, so true means that the server has
// accepted it. A run longer than 10 seconds counts as failure.
bool XDesktop::setMonitor(const std::string& name, const Rect& r, const std::string& output) {
    char geometry[128];
    // Each size in pixels is followed by one in millimetres. A right half of 960x1080 at 960,0
    // becomes "960/254x1080/286+960+0".
    std::snprintf(geometry, sizeof geometry, "%.0f/254x%.0f/286+%.0f+%.0f", r.width(), r.height(), r.minX(),
                  r.minY());
    const pid_t pid = spawn({"xrandr", "--setmonitor", name, geometry, output});
    auto status = waitExit(pid, 10);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

bool XDesktop::deleteMonitor(const std::string& name) {
    const pid_t pid = spawn({"xrandr", "--delmonitor", name});
    auto status = waitExit(pid, 10);
    // Killed by a signal, ended with an error and timed out all give false.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The 0 after the event type makes the coordinates absolute, measured on the root.
void XDesktop::pointerTo(int x, int y) {
    xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y),
                        0);
    sync();
}

void XDesktop::pointerBy(int dx, int dy) {
    // The 1 makes the motion relative to where the pointer is now.
    xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, std::int16_t(dx),
                        std::int16_t(dy), 0);
    sync();
}

// Sends one half of a click. The button stays down on the server until the release is sent, so
// callers have to pair the two.
void XDesktop::button(int number, bool down) {
    xcb_test_fake_input(conn, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(number),
                        XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

// Takes a keycode, the number of a physical key, so the character it produces depends on the
// keyboard map. As with buttons, each press needs its release.
void XDesktop::key(int keycode, bool down) {
    xcb_test_fake_input(conn, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(keycode), XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

// A round trip whose answer is thrown away. The server handles a connection's requests in order,
// so the reply shows that everything sent before has been processed. It does not show that other
// clients have dealt with the resulting events.
void XDesktop::sync() {
    Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

// Finds out by trying to take the keyboard itself. A grab already held by this connection would
// not be reported, since grabbing again succeeds.
bool XDesktop::keyboardHeldByAnother() {
    Reply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(
        conn, xcb_grab_keyboard(conn, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (!r) return false;
    if (r->status == XCB_GRAB_STATUS_SUCCESS) {
        // The trial grab is given back at once, and sync makes sure that this has happened before
        // the caller goes on; otherwise it could take keys away from the program under test.
        xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
        sync();
        return false;
    }
    // Frozen also means that another client's grab is in force. Other refusals, such as a window
    // that is not viewable, say nothing about a holder and give false.
    return r->status == XCB_GRAB_STATUS_ALREADY_GRABBED || r->status == XCB_GRAB_STATUS_FROZEN;
}

}  // namespace ostrel::e2e
