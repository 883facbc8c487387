// A private X desktop for tray tests: Xvfb, a window manager, and an XEmbed or a
// StatusNotifierItem tray host, each a child process of the test that ends with it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::e2e {

// A child process started by the test; stopped (SIGTERM, then SIGKILL) when destroyed.
class ChildProcess {
public:
    // Runs `argv` with the test's own environment, output appended to `log`. Nothing when
    // it cannot be started. `keepFd` stays open in the child (for -displayfd).
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const std::filesystem::path& log, int keepFd = -1);
    ~ChildProcess();
    void stop();
    bool running();
    pid_t pid() const { return id; }

private:
    explicit ChildProcess(pid_t id) : id(id) {}
    pid_t id;
    bool reaped = false;
};

// Waits, running `tick` between tries, until `probe` is true or `seconds` passed. `probe`
// writes what it saw into its argument, which the failure message prints.
bool eventually(const std::function<bool(std::string&)>& probe, double seconds, std::string& lastSeen,
                const std::function<void()>& tick = {});

// A window as `xwininfo -root -tree` lists it: its id, its size and its place on the screen.
struct ListedWindow {
    std::string id;
    int x = 0, y = 0, w = 0, h = 0;
};

class TrayDesktop {
public:
    // Starts Xvfb on a display it chooses, with a temporary HOME and XDG folders, and sets
    // DISPLAY, HOME and XDG_* in this process too, so that Qt and every tool the test runs
    // use only the private desktop. Without a session bus for the test, the bus address
    // points at nothing, so that no bus is started behind the test's back.
    explicit TrayDesktop(bool withSessionBus);
    ~TrayDesktop();

    bool ok() const { return error.empty(); }
    const std::string& failure() const { return error; }
    const std::string& display() const { return displayName; }
    const std::filesystem::path& directory() const { return dir; }

    // trayer along `edge` ("top" or "bottom"), its icons at the right end.
    bool startTrayer(const std::string& edge = "top");
    void stopTrayer();
    // status-notifier-watcher plus a StatusNotifierItem bar at the bottom of the screen.
    bool startStatusNotifierHost();
    void stopStatusNotifierHost();
    // xfce4-panel along the bottom, 32 pixels high: an expanding separator, the notification
    // area (its own StatusNotifierItem watcher and host) and a pager at the right end.
    bool startXfcePanel();
    bool statusNotifierHostRegistered();
    // The bus names the watcher lists as registered items.
    std::vector<std::string> registeredStatusNotifierItems();

    // The windows of the server's tree (`xwininfo -root -tree`) on lines that the shell filter
    // `filter` keeps, such as "grep -F '\"name\"'"; the filtered listing in `seen`.
    std::vector<ListedWindow> listWindows(const std::string& filter, std::string& seen);
    // Whether the window `id` ("0x...") is mapped with all its ancestors.
    bool viewable(const std::string& id);

    // Runs a shell command in the private desktop's environment; its standard output.
    std::string run(const std::string& command);
    // Moves the pointer to (x, y) and clicks `button` there (XTEST, through xdotool).
    void click(int x, int y, int button = 1);
    // The last lines of a child's log, for failure messages.
    std::string logTail(const std::string& name, int lines = 20);
    // Saves a screenshot of the whole screen (PNG); false when none was written.
    bool screenshot(const std::filesystem::path& file);

private:
    std::string error;
    std::filesystem::path dir;
    std::string displayName;
    std::unique_ptr<ChildProcess> xvfb, windowManager, trayer, bus, watcher, sniHost, xfcePanel;
};

}  // namespace ostrel::e2e
