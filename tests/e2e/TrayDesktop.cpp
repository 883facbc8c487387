// Child processes and the private X desktop of the tray tests.
#include "e2e/TrayDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace ostrel::e2e {

namespace fs = std::filesystem;

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const fs::path& log,
                                                  int keepFd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    (void)keepFd;  // inherited: created without close-on-exec
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that stopping it also stops what it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
    if (reaped) return false;
    int status = 0;
    if (waitpid(id, &status, WNOHANG) == id) reaped = true;
    return !reaped;
}

void ChildProcess::stop() {
    if (!running()) return;
    kill(-id, SIGTERM);
    for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running()) {
        kill(-id, SIGKILL);
        int status = 0;
        waitpid(id, &status, 0);
        reaped = true;
    }
}

bool eventually(const std::function<bool(std::string&)>& probe, double seconds, std::string& lastSeen,
                const std::function<void()>& tick) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (tick) tick();
        if (probe(lastSeen)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TrayDesktop::TrayDesktop(bool withSessionBus) {
    char pattern[] = "/tmp/ostrel-tray-e2e-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = "cannot make a temporary folder";
        return;
    }
    dir = pattern;
    for (const char* sub : {"home", "config", "data", "cache", "run"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_SCALE_FACTOR");
    const fs::path busSocket = dir / (withSessionBus ? "bus" : "no-bus");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + busSocket.string()).c_str(), 1);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return;
    }
    fcntl(fds[1], F_SETFD, 0);  // the write end goes to Xvfb
    xvfb = ChildProcess::start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                                "-nolisten", "tcp", "-noreset"},
                               dir / "xvfb.log", fds[1]);
    close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (xvfb && poll(&readable, 1, 15000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        error = "Xvfb did not start: " + logTail("xvfb");
        return;
    }
    displayName = ":" + number;
    setenv("DISPLAY", displayName.c_str(), 1);

    if (withSessionBus) {
        bus = ChildProcess::start(
            {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + busSocket.string()},
            dir / "bus.log");
        std::string seen;
        if (!eventually([&](std::string&) { return fs::exists(busSocket); }, 10, seen)) {
            error = "session bus did not start: " + logTail("bus");
            return;
        }
    }
    windowManager = ChildProcess::start({"openbox", "--sm-disable"}, dir / "openbox.log");
    std::string seen;
    if (!eventually(
            [&](std::string& last) {
                last = run("xprop -root _NET_SUPPORTING_WM_CHECK");
                return last.find("window id") != std::string::npos;
            },
            10, seen)) {
        error = "openbox did not start: " + seen + logTail("openbox");
    }
}

TrayDesktop::~TrayDesktop() {
    xfcePanel.reset();
    sniHost.reset();
    watcher.reset();
    trayer.reset();
    windowManager.reset();
    bus.reset();
    xvfb.reset();
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
}

bool TrayDesktop::startTrayer(const std::string& edge) {
    trayer = ChildProcess::start(
        {"trayer", "--edge", edge, "--align", "right", "--widthtype", "request", "--height", "32",
         "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false", "--expand", "true"},
        dir / "trayer.log");
    std::string seen;
    return trayer &&
           eventually(
               [&](std::string& last) {
                   last = run("xprop -root _NET_SYSTEM_TRAY_S0 2>&1; xdotool search --classname trayer");
                   return !run("xdotool search --classname trayer").empty();
               },
               10, seen);
}

void TrayDesktop::stopTrayer() { trayer.reset(); }

bool TrayDesktop::startStatusNotifierHost() {
    watcher = ChildProcess::start({"status-notifier-watcher"}, dir / "watcher.log");
    sniHost = ChildProcess::start({"gtk-sni-tray-standalone", "--bottom", "--end", "--size", "32"},
                                  dir / "sni-host.log");
    std::string seen;
    return watcher && sniHost &&
           eventually([&](std::string&) { return statusNotifierHostRegistered(); }, 20, seen);
}

bool TrayDesktop::startXfcePanel() {
    const fs::path channel = dir / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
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
    xfcePanel = ChildProcess::start({"xfce4-panel", "--disable-wm-check"}, dir / "xfce4-panel.log");
    std::string seen;
    return xfcePanel && eventually([&](std::string&) { return statusNotifierHostRegistered(); }, 20, seen);
}

void TrayDesktop::stopStatusNotifierHost() {
    sniHost.reset();
    watcher.reset();
}

bool TrayDesktop::statusNotifierHostRegistered() {
    return run("gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path "
               "/StatusNotifierWatcher "
               "--method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "
               "IsStatusNotifierHostRegistered")
               .find("true") != std::string::npos;
}

std::vector<std::string> TrayDesktop::registeredStatusNotifierItems() {
    const std::string reply =
        run("gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher "
            "--method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "
            "RegisteredStatusNotifierItems");
    // (<['name', ...]>,) or (<@as []>,)
    std::vector<std::string> names;
    for (size_t at = reply.find('\''); at != std::string::npos; at = reply.find('\'', at + 1)) {
        const size_t end = reply.find('\'', at + 1);
        if (end == std::string::npos) break;
        names.push_back(reply.substr(at + 1, end - at - 1));
        at = end;
    }
    return names;
}

void TrayDesktop::click(int x, int y, int button) {
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
        std::to_string(button));
}

std::vector<ListedWindow> TrayDesktop::listWindows(const std::string& filter, std::string& seen) {
    seen = run("xwininfo -root -tree | " + filter);
    std::vector<ListedWindow> windows;
    std::istringstream lines(seen);
    for (std::string text; std::getline(lines, text);) {
        // "0x1a00003 "title": ("instance" "class")  22x22+0+0  +1250+5"
        const auto id = text.find("0x");
        const auto at = text.find(")  ");
        if (id == std::string::npos || at == std::string::npos) continue;
        ListedWindow window;
        if (std::sscanf(text.c_str() + at + 3, "%dx%d+%*d+%*d +%d+%d", &window.w, &window.h, &window.x,
                        &window.y) != 4)
            continue;
        window.id = text.substr(id, text.find(' ', id) - id);
        windows.push_back(window);
    }
    return windows;
}

bool TrayDesktop::viewable(const std::string& id) {
    return run("xwininfo -id " + id).find("IsViewable") != std::string::npos;
}

std::string TrayDesktop::run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

std::string TrayDesktop::logTail(const std::string& name, int lines) {
    return run("tail -n " + std::to_string(lines) + " '" + (dir / (name + ".log")).string() + "'");
}

bool TrayDesktop::screenshot(const fs::path& file) {
    fs::create_directories(file.parent_path());
    run("import -window root -display " + displayName + " '" + file.string() + "'");
    return fs::exists(file);
}

}  // namespace ostrel::e2e
