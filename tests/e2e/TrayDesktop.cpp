// The private desktop of the tray tests and its tray hosts.
#include "e2e/TrayDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Runs panel programs and shell tools against a private X desktop and reads their text output
// back. The constructor points this process's environment at that desktop, and `run` passes the
// same environment to its shells, so the later calls depend on it. Hosts that stay up go through
// startChild, which files their pids by name for stopChild and logTail; short queries go through
// `run`. The start methods poll such queries until the host shows its effect. `run` also calls
// whileWaiting, so that a command needing an answer from this process can finish.
extern char** environ;

namespace ostrel::e2e {

namespace fs = std::filesystem;

TrayDesktop::TrayDesktop(bool withSessionBus)
    : desk({.wm = WindowManager::openbox, .width = 1280, .height = 800}) {
    if (!desk.ready()) {
        error = desk.failure();
        return;
    }
    const fs::path busSocket = desk.home() / (withSessionBus ? "bus" : "no-bus");
    busAddress = "unix:path=" + busSocket.string();
    // Overwrites inherited values. This has to happen before a QApplication exists, because Qt
    // picks its platform and display when that object is built; TraySession keeps this order.
    for (const auto& [key, value] : desk.environment()) setenv(key.c_str(), value.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A Wayland display left over from the user's session could draw tools away from the private X
    // server, and a scale factor would make Qt's sizes differ from the screen pixels the tests
    // measure.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_SCALE_FACTOR");
    if (!withSessionBus) return;
    // With --nofork the daemon stays the spawned process, so the pid kept under "bus" is the one
    // to stop.
    if (!startChild("bus", {"dbus-daemon", "--session", "--nofork", "--address=" + busAddress})) {
        error = "cannot start dbus-daemon";
        return;
    }
    // The bus is up once it answers on its socket.
    std::string seen;
    if (!eventually(
            [&](std::string& last) {
                // gdbus reports errors on standard error, which `run` discards, so empty output
                // means that the bus has not answered yet.
                last =
                    run("gdbus call --session --dest org.freedesktop.DBus --object-path "
                        "/org/freedesktop/DBus --method org.freedesktop.DBus.GetId");
                return !last.empty();
            },
            10, seen))
        error = "session bus did not start: " + logTail("bus");
}

TrayDesktop::~TrayDesktop() {
    // Panels and hosts stop before the watcher and the bus they talk to. Names that were not
    // started are passed over by stopChild.
    for (const char* name : {"xfce4-panel", "sni-host", "watcher", "trayer", "bus"}) stopChild(name);
}

bool TrayDesktop::startChild(const std::string& name, const std::vector<std::string>& argv) {
    // A second start under the same name replaces the first; otherwise its pid would be
    // overwritten and the old process could no longer be stopped from here.
    stopChild(name);
    // Without the accessibility bridge: no accessibility bus runs on this desktop.
    const pid_t pid = desk.spawn(argv, {{"DBUS_SESSION_BUS_ADDRESS", busAddress}, {"NO_AT_BRIDGE", "1"}});
    if (pid <= 0) return false;
    children[name] = pid;
    return true;
}

void TrayDesktop::stopChild(const std::string& name) {
    const auto it = children.find(name);
    if (it == children.end()) return;
    desk.stop(it->second);
    children.erase(it);
}

bool TrayDesktop::startTrayer(const std::string& edge) {
    std::string seen;
    // The 32 pixel height matches the band in which dockedIcon looks for the icon. The panel
    // counts as up once xdotool finds a window of its class, since the search prints nothing
    // without a match.
    return startChild("trayer", {"trayer", "--edge", edge, "--align", "right", "--widthtype", "request",
                                 "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true",
                                 "--transparent", "false", "--expand", "true"}) &&
           eventually(
               [&](std::string& last) {
                   last = run("xprop -root _NET_SYSTEM_TRAY_S0 2>&1; xdotool search --classname trayer");
                   return !run("xdotool search --classname trayer").empty();
               },
               10, seen);
}

void TrayDesktop::stopTrayer() { stopChild("trayer"); }

bool TrayDesktop::startStatusNotifierHost() {
    std::string seen;
    // The host registers with the watcher once, as it starts, and gives up when no watcher
    // answers yet: it starts once the watcher's object answers on the bus.
    // Before it registers, the host reads every item the watcher lists, one property call at a
    // time, and waits for each answer. Started again while a test runs, that includes this
    // process's own item, which answers only while this process's event loop runs: both waits
    // run it (whileWaiting), or the host's registration would stall on our item's replies.
    return startChild("watcher", {"status-notifier-watcher"}) &&
           eventually(
               [&](std::string& last) {
                   // An answer wraps its value in angle brackets, as in "(<false>,)", so '<' shows
                   // that the watcher replied, whatever the value. Waiting for "true" here would
                   // time out, as the host is started only afterwards.
                   last = watcherProperty("IsStatusNotifierHostRegistered");
                   return last.find('<') != std::string::npos;
               },
               20, seen, whileWaiting) &&
           startChild("sni-host", {"gtk-sni-tray-standalone", "--bottom", "--end", "--size", "32"}) &&
           eventually([&](std::string&) { return statusNotifierHostRegistered(); }, 20, seen, whileWaiting);
}

bool TrayDesktop::startXfcePanel() {
    // The layout is written before the panel starts, so that it comes up with these plugins. Each
    // number in plugin-ids needs a matching plugin-N entry below.
    const fs::path channel = desk.home() / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
    fs::create_directories(channel);
    std::ofstream(channel / "xfce4-panel.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
    <property name="plugin-3" type="string" value="pager"/>
  </property>
</channel>
)";
    std::string seen;
    return startChild("xfce4-panel", {"xfce4-panel", "--disable-wm-check"}) &&
           eventually([&](std::string&) { return statusNotifierHostRegistered(); }, 20, seen);
}

void TrayDesktop::stopStatusNotifierHost() {
    stopChild("sni-host");
    stopChild("watcher");
}

std::string TrayDesktop::watcherProperty(const std::string& name) {
    return run(
        "gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher "
        "--method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher " +
        name);
}

bool TrayDesktop::statusNotifierHostRegistered() {
    // An empty reply also gives false, so a watcher that is still starting is simply polled again.
    return watcherProperty("IsStatusNotifierHostRegistered").find("true") != std::string::npos;
}

std::vector<std::string> TrayDesktop::registeredStatusNotifierItems() {
    const std::string reply = watcherProperty("RegisteredStatusNotifierItems");
    // (<['name', ...]>,) or (<@as []>,)
    std::vector<std::string> names;
    // Walks from quote to quote. In "(<['a', 'b']>,)" the first pass takes a, then `at` moves to
    // its closing quote, so the next search begins after it and finds the quote that opens b.
    // Without that move the text between names would be taken as a name. An unmatched quote ends
    // the walk.
    for (size_t at = reply.find('\''); at != std::string::npos; at = reply.find('\'', at + 1)) {
        const size_t end = reply.find('\'', at + 1);
        if (end == std::string::npos) break;
        names.push_back(reply.substr(at + 1, end - at - 1));
        at = end;
    }
    return names;
}

void TrayDesktop::click(int x, int y, int button) {
    // One xdotool command does both steps in order, so the click cannot come before the move.
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
        std::to_string(button));
}

bool TrayDesktop::typeIntoMenu(const std::string& keys) {
    std::string seen;
    if (!eventually(
            [&](std::string& last) {
                last = "no client holds the keyboard";
                return desk.keyboardHeldByAnother();
            },
            10, seen, whileWaiting))
        return false;
    // The keys go into the shell line as they are, so names separated by spaces are typed one
    // after another.
    run("xdotool key " + keys);
    return true;
}

std::vector<ListedWindow> TrayDesktop::listWindows(const std::string& filter, std::string& seen) {
    seen = run("xwininfo -root -tree | " + filter);
    std::vector<ListedWindow> windows;
    std::istringstream lines(seen);
    for (std::string text; std::getline(lines, text);) {
        // "0x1a00003 "title": ("instance" "class")  22x22+0+0  +1250+5"
        const auto id = text.find("0x");
        // The class part ends with a parenthesis and two spaces, and the geometry starts three
        // characters on. Searching for this keeps digits in a title from being read as a size.
        const auto at = text.find(")  ");
        if (id == std::string::npos || at == std::string::npos) continue;
        ListedWindow window;
        // For "22x22+0+0  +1250+5" this gives w and h 22, x 1250 and y 5. The first offset pair is
        // relative to the parent, so it is read and dropped, and does not count towards the four.
        if (std::sscanf(text.c_str() + at + 3, "%dx%d+%*d+%*d +%d+%d", &window.w, &window.h, &window.x,
                        &window.y) != 4)
            continue;
        window.id = text.substr(id, text.find(' ', id) - id);
        windows.push_back(window);
    }
    return windows;
}

bool TrayDesktop::viewable(const std::string& id) {
    // The other states, IsUnMapped and IsUnviewable, do not contain this text. A window that has
    // gone gives no output and so counts as not viewable.
    return run("xwininfo -id " + id).find("IsViewable") != std::string::npos;
}

// The exit status is not passed on: a command that fails silently, a failed pipe and a failed
// spawn all look like empty output.
std::string TrayDesktop::run(const std::string& command) {
    int out[2];
    // Close-on-exec keeps the pipe out of other processes started meanwhile; one holding the write
    // end would delay the end of file. The copy made by dup2 for the child's standard output stays
    // open.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                    nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end must go, or the read below would never see the end of file.
    close(out[1]);
    std::string output;
    if (rc == 0) {
        for (;;) {
            pollfd readable{out[0], POLLIN, 0};
            // whileWaiting runs only when 20 ms pass without output. A closed pipe also wakes
            // poll, and read then returns 0.
            if (poll(&readable, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t n = read(out[0], buffer, sizeof buffer);
                if (n > 0) {
                    output.append(buffer, std::size_t(n));
                    continue;
                }
                // Zero means that every holder of the write end has closed it, so a background
                // process that keeps the output open prolongs the call. An interrupted read is
                // tried again.
                if (n == 0 || errno != EINTR) break;
            } else if (whileWaiting) {
                whileWaiting();
            }
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    close(out[0]);
    return output;
}

std::string TrayDesktop::logTail(const std::string& name, int lines) {
    const auto it = children.find(name);
    std::istringstream text(it == children.end() ? std::string() : desk.logOf(it->second));
    std::vector<std::string> kept;
    for (std::string line; std::getline(text, line);) kept.push_back(line);
    std::string tail;
    // With 25 lines kept and 20 wanted, this starts at index 5. The comparison comes first because
    // the unsigned subtraction would wrap for a shorter log.
    for (std::size_t i = kept.size() > std::size_t(lines) ? kept.size() - lines : 0; i < kept.size(); ++i)
        tail += kept[i] + "\n";
    return tail;
}

bool TrayDesktop::screenshot(const fs::path& file) {
    // import does not create folders. As `run` gives no exit status, the file's presence decides
    // the result.
    fs::create_directories(file.parent_path());
    run("import -window root -display " + desk.display() + " '" + file.string() + "'");
    return fs::exists(file);
}

}  // namespace ostrel::e2e
