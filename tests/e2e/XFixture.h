// A private X desktop for end-to-end tests.
//
// XDesktop starts its own Xvfb on a free display (-displayfd, -noreset, no TCP), a temporary
// folder that serves as HOME and every XDG_* base directory, optionally a window manager
// (openbox, xfwm4 under its own D-Bus session, icewm, fluxbox, awesome, i3, herbstluftwm), and any X clients
// the test asks for (xterm, xeyes, xclock, xmessage...). It keeps an X connection of its own to read geometry
// back the way the window manager reports it, to act as "another program" (moves, iconify), to
// make helper windows with chosen properties (a dock with a strut, a dialog, a fixed-size
// window), and to drive the pointer and the keyboard through XTEST. Everything it started is
// killed and the folder removed in the destructor, also when the test failed.
//
//   XDesktop desk({.wm = WindowManager::openbox});
//   ASSERT_TRUE(desk.ready()) << desk.failure();
//   auto xterm = desk.launch({"xterm"});                      // waits until managed and placed
//   ASSERT_TRUE(xterm);
//   EXPECT_TRUE(eventually([&] { return desk.outerFrame(xterm->window) == Rect(...); },
//                          5.0, [&] { return describe(desk.outerFrame(xterm->window)); }));
//   pid_t p = desk.spawn({OSTREL_BINARY}, {{"OSTREL_FOO", "1"}});   // environment() plus extras
//
// Frames are outer frames in root coordinates: the client's root position minus
// _NET_FRAME_EXTENTS, its size plus them (the way the managers agree on, checked against the
// frame window itself).
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "core/Rect.h"

namespace ostrel::e2e {

// The first four are the suite's managers (availableManagers()); the others serve scenarios of
// their own: awesome with a floating layout (its default; no _NET_MOVERESIZE_WINDOW) and
// awesomeTiling with a tiling one, fvwm3 with its default configuration (a panel of its own),
// metacity, and the tiling i3 (its packaged configuration, with i3bar) and herbstluftwm. awesome,
// i3 and herbstluftwm publish no _NET_WORKAREA.
enum class WindowManager {
    none,
    openbox,
    xfwm4,
    icewm,
    fluxbox,
    awesome,
    awesomeTiling,
    i3,
    herbstluftwm,
    fvwm3,
    metacity
};
std::string wmName(WindowManager wm);
// The managers that can run here (their binaries exist).
std::vector<WindowManager> availableManagers();

std::string describe(const std::optional<Rect>& r);
std::string describe(const Rect& r);

// An XCB reply, freed when it goes out of scope.
template <typename T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// A helper window the fixture makes on its own connection.
struct HelperWindow {
    Rect rect{100, 100, 300, 200};
    std::string title = "helper";
    std::string windowClass = "OstrelHelper";
    std::string type{};  // "", "NORMAL", "DIALOG", "DOCK", ...
    xcb_window_t transientFor = 0;
    std::optional<Size> fixedSize{};  // min = max in WM_NORMAL_HINTS
    // _NET_WM_STRUT_PARTIAL (12 values) and _NET_WM_STRUT (its first four).
    std::optional<std::array<std::uint32_t, 12>> strut{};
    bool waitManaged = true;
};

// A panel along the top of the screen at `r` (r.minY() is 0), with the strut that keeps the
// managers' windows below it.
HelperWindow topPanel(const std::string& title, const Rect& r);

struct Client {
    pid_t pid = 0;
    xcb_window_t window = 0;
};

class XDesktop {
public:
    struct Options {
        WindowManager wm = WindowManager::openbox;
        int width = 1920;
        int height = 1080;
    };

    explicit XDesktop(Options options);
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    // Xvfb and (when asked) the window manager are up.
    bool ready() const { return failureText.empty(); }
    const std::string& failure() const { return failureText; }
    const std::string& display() const { return displayName; }
    const std::filesystem::path& home() const { return tmp; }
    WindowManager manager() const { return options.wm; }
    // DISPLAY, HOME and XDG_* of the private desktop.
    std::map<std::string, std::string> environment() const;

    // Starts a process with environment() plus `extra`, in a process group of its own, output
    // into a log file in home(). Killed at teardown.
    pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra = {});
    void signal(pid_t pid, int sig);
    // Ends a spawned process and its group: SIGTERM, then SIGKILL when it is still there after
    // two seconds; reaped either way.
    void stop(pid_t pid);
    // Waits for the process to end; its exit status (as waitpid gives it) or nothing on timeout.
    std::optional<int> waitExit(pid_t pid, double timeoutSeconds);
    // As spawn(), inside a mount namespace of its own in which `privateTmp` stands in for /tmp,
    // so that a program writing fixed names in /tmp (the diagnostic log) touches none of the real
    // ones. home() and the folder of argv[0] stay reachable under their own paths even when they
    // lie in /tmp; the X server is reached through its abstract socket. Needs root or user
    // namespaces (unshare -m).
    pid_t spawnWithPrivateTmp(const std::vector<std::string>& argv, const std::filesystem::path& privateTmp,
                              const std::map<std::string, std::string>& extra = {});
    // The log file of a spawned process.
    std::string logOf(pid_t pid) const;

    // Starts an X client and waits (up to `timeoutSeconds`) until a new window of its process
    // is managed, mapped and has stopped moving.
    std::optional<Client> launch(const std::vector<std::string>& argv, double timeoutSeconds = 10);
    // Makes a window on the fixture's connection, maps it and (unless told not to) waits until
    // the manager lists it.
    xcb_window_t createWindow(const HelperWindow& spec);
    void destroyWindow(xcb_window_t w);

    // Reading, over the fixture's own connection.
    std::vector<xcb_window_t> clientList();
    std::optional<Rect> outerFrame(xcb_window_t w);
    // The child of the root that holds the window, with its border.
    std::optional<Rect> frameWindowRect(xcb_window_t w);
    std::optional<Extents> extents(xcb_window_t w);
    std::optional<Rect> workArea();
    std::optional<std::int32_t> resourcePid(xcb_window_t w);
    std::vector<xcb_window_t> stackingFrontToBack();  // root children holding clients, top first
    std::optional<xcb_window_t> frameOf(xcb_window_t w);
    bool isViewable(xcb_window_t w);
    std::vector<std::uint32_t> atomsOf(xcb_window_t w, const std::string& property);
    xcb_atom_t atom(const std::string& name);

    // Acting as another program.
    void moveResize(xcb_window_t w,
                    const Rect& outer);  // as a pager: out of maximized, then _NET_MOVERESIZE_WINDOW
    void iconify(xcb_window_t w);        // WM_CHANGE_STATE Iconic
    void activate(xcb_window_t w);       // _NET_ACTIVE_WINDOW, source 2
    // RandR virtual monitors through xrandr; true when the command succeeded.
    bool setMonitor(const std::string& name, const Rect& r, const std::string& output);
    bool deleteMonitor(const std::string& name);

    // Input through XTEST.
    void pointerTo(int x, int y);
    void pointerBy(int dx, int dy);
    void button(int number, bool down);
    void key(int keycode, bool down);
    void sync();
    // Whether another client holds the keyboard (an open popup menu does): a grab of our own is
    // refused then. When it is free, the probe's grab is let go at once.
    bool keyboardHeldByAnother();

    // Kills the X server now (the desktop is gone afterwards).
    void killServer();

private:
    bool startServer();
    bool startManager();
    bool managerReady();
    // A viewable window whose WM_CLASS class is `windowClass`, at most `depth` levels below `under`.
    bool viewableOfClass(xcb_window_t under, const std::string& windowClass, int depth);
    void prepareManagerConfig();

    Options options;
    std::filesystem::path tmp;
    std::string displayName;
    std::string failureText;
    pid_t server = 0;
    std::vector<pid_t> children;
    // Exit statuses of the children already reaped. Their ids are free again and soon belong to
    // other processes (other desktops' programs among them), so nothing is sent or waited for
    // under them any more.
    std::map<pid_t, int> reapedChildren;
    std::map<pid_t, std::string> logs;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    std::map<std::string, xcb_atom_t> atoms;
};

}  // namespace ostrel::e2e
