// The private desktop of the tray tests: an XDesktop (Xvfb, openbox) whose environment this
// process takes over, so that Qt and every tool the test runs use only it, plus an XEmbed or a
// StatusNotifierItem tray host and, when asked, a session bus of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Eventually.h"
#include "XFixture.h"

namespace ostrel::e2e {

// A window as `xwininfo -root -tree` lists it: its id, its size and its place on the screen.
struct ListedWindow {
    std::string id;
    int x = 0, y = 0, w = 0, h = 0;
};

class TrayDesktop {
public:
    // Starts the desktop (1280×800) and sets DISPLAY, HOME and XDG_* in this process too.
    // Without a session bus for the test, the bus address points at nothing, so that no bus is
    // started behind the test's back.
    explicit TrayDesktop(bool withSessionBus);
    ~TrayDesktop();

    bool ok() const { return error.empty(); }
    const std::string& failure() const { return error; }
    const std::string& display() const { return desk.display(); }
    const std::filesystem::path& directory() const { return desk.home(); }

    // trayer along `edge` ("top" or "bottom"), its icons at the right end.
    bool startTrayer(const std::string& edge = "top");
    void stopTrayer();
    // status-notifier-watcher plus a StatusNotifierItem bar at the bottom of the screen; true
    // once the bar is registered with the watcher. Waits with whileWaiting running, so that a
    // host started again while our item is up gets that item's answers.
    bool startStatusNotifierHost();
    void stopStatusNotifierHost();
    // xfce4-panel along the bottom, 32 pixels high: an expanding separator, the notification
    // area (its own StatusNotifierItem watcher and host) and a pager at the right end.
    bool startXfcePanel();
    bool statusNotifierHostRegistered();
    // The watcher's property `name` as gdbus prints it ("(<true>,)"); empty when it does not answer.
    std::string watcherProperty(const std::string& name);
    // The bus names the watcher lists as registered items.
    std::vector<std::string> registeredStatusNotifierItems();

    // The windows of the server's tree (`xwininfo -root -tree`) on lines that the shell filter
    // `filter` keeps, such as "grep -F '\"name\"'"; the filtered listing in `seen`.
    std::vector<ListedWindow> listWindows(const std::string& filter, std::string& seen);
    // Whether the window `id` ("0x...") is mapped with all its ancestors.
    bool viewable(const std::string& id);

    // Runs a shell command in the private desktop's environment; its standard output. While the
    // command runs, `whileWaiting` (when set) is called every 20 ms: the test's own event loop
    // keeps answering the tray host and the X server, which a tool like the screenshot or a
    // D-Bus call into this process would otherwise wait on.
    std::string run(const std::string& command);
    void setWhileWaiting(std::function<void()> idle) { whileWaiting = std::move(idle); }
    // Moves the pointer to (x, y) and clicks `button` there (XTEST, through xdotool).
    void click(int x, int y, int button = 1);
    // Types `keys` (xdotool key names) once an open menu holds the keyboard, so that none of
    // them reaches the window below; false, typing nothing, when no menu took it within 10 s.
    bool typeIntoMenu(const std::string& keys);
    // The last lines of a host's log ("trayer", "watcher", "sni-host", "xfce4-panel", "bus"),
    // for failure messages.
    std::string logTail(const std::string& name, int lines = 20);
    // Saves a screenshot of the whole screen (PNG); false when none was written.
    bool screenshot(const std::filesystem::path& file);

private:
    // Spawns a host on the desktop (with the session bus); its pid is kept under `name`.
    bool startChild(const std::string& name, const std::vector<std::string>& argv);
    void stopChild(const std::string& name);

    XDesktop desk;
    std::string error;
    std::string busAddress;
    std::map<std::string, pid_t> children;
    std::function<void()> whileWaiting;
};

}  // namespace ostrel::e2e
