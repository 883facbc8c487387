// How soon a new window stands at its place. With the program running, the time from the
// MapNotify of a new window's frame to the ConfigureNotify that puts its outer frame at the
// work area, over new xterm and xeyes windows; beside it, in the same run and on windows of the
// same kinds, the window manager's own time from a _NET_MOVERESIZE_WINDOW request to the
// ConfigureNotify that carries it out, with the request sent the moment the window is mapped
// and the program paused (what a tool that took no time at all would get).
//
//   ostrel_new_window_latency --program build/ostrel [--count 50] [--background 10]
//                             [--unruly silent|refusing] --out new_window_latency.json
//
// `--unruly silent` adds the hostile-client test's windows (malformed and extreme properties,
// many of whose writes get no answer); `--unruly refusing` adds 50 windows of which half keep
// a fixed size and half put themselves back after every move or resize. Both stay open for the
// whole run, so every measurement has the program deal with them as well.
//
// Every time is taken on this program's own X connection as the events arrive; it watches the
// root's children (the manager's frames). Each measured window is closed again, so that every
// measurement sees the same desktop: `--background` windows (half terminals, half xeyes) at
// the work area.
#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MeasurementTool.h"
#include "ProgramUnderTest.h"
#include "RootWatch.h"
#include "XFixture.h"
#include "e2e/HostileClient.h"

namespace ostrel::bench {
namespace {

constexpr const char* kUsage =
    "usage: ostrel_new_window_latency --program PATH --out FILE [--count N] "
    "[--background N] [--unruly silent|refusing]";

// How long a new window may take before it counts as not placed.
constexpr double kPlaceTimeout = 2.0;

struct Options {
    std::string program;
    std::string out;
    int count = 50;
    int background = 10;
    std::string unruly;  // "", "silent" or "refusing"
};

// Windows that refuse every write or fight it: half carry a fixed size in WM_NORMAL_HINTS, half
// put themselves back at their own frame whenever anyone moves or resizes them. Their own
// connection and thread, so that they answer while the measurement waits.
class UnrulyWindows {
public:
    UnrulyWindows(const std::string& display, int count) {
        conn = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(conn)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t w = xcb_generate_id(conn);
            const std::uint32_t mask[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
            xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, home.minX(), home.minY(),
                              static_cast<std::uint16_t>(home.width()),
                              static_cast<std::uint16_t>(home.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, mask);
            const bool fixed = i % 2 == 0;
            const std::string cls =
                fixed ? std::string("fixed\0Fixed\0", 12) : std::string("fighter\0Fighter\0", 16);
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(cls.size()), cls.data());
            const std::string title = fixed ? "fixed size" : "fighter";
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(title.size()), title.data());
            if (fixed) {
                // WM_NORMAL_HINTS: flags PMinSize | PMaxSize, then min and max at the home size.
                std::uint32_t hints[18] = {};
                hints[0] = (1u << 4) | (1u << 5);
                hints[5] = hints[7] = static_cast<std::uint32_t>(home.width());
                hints[6] = hints[8] = static_cast<std::uint32_t>(home.height());
                xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                                    XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
            }
            xcb_map_window(conn, w);
        }
        xcb_flush(conn);
        running = true;
        thread = std::thread([this] { fight(); });
    }
    ~UnrulyWindows() {
        running = false;
        if (thread.joinable()) thread.join();
        if (conn) xcb_disconnect(conn);
    }

private:
    void fight() {
        const int fd = xcb_get_file_descriptor(conn);
        while (running && !xcb_connection_has_error(conn)) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
                if ((ev->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                    const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
                    if (e->width != home.width() || e->height != home.height()) {
                        const std::uint32_t values[] = {static_cast<std::uint32_t>(home.minX()),
                                                        static_cast<std::uint32_t>(home.minY()),
                                                        static_cast<std::uint32_t>(home.width()),
                                                        static_cast<std::uint32_t>(home.height())};
                        xcb_configure_window(conn, e->window,
                                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                             values);
                        xcb_flush(conn);
                    }
                }
                std::free(ev);
            }
            pollfd pfd{fd, POLLIN, 0};
            ::poll(&pfd, 1, 50);
        }
    }

    const Rect home{200, 150, 320, 240};
    xcb_connection_t* conn = nullptr;
    std::atomic<bool> running{false};
    std::thread thread;
};

bool parse(int argc, char** argv, Options& o) {
    return readPairs(argc, argv, o.program, o.out, [&](const std::string& name, const std::string& value) {
        if (name == "--count") {
            o.count = std::stoi(value);
        } else if (name == "--background") {
            o.background = std::stoi(value);
        } else if (name == "--unruly" && (value == "silent" || value == "refusing")) {
            o.unruly = value;
        } else {
            return false;
        }
        return true;
    });
}

int fail(const std::string& why) {
    std::cerr << "ostrel_new_window_latency: " << why << "\n";
    return 1;
}

// Beside the root's children, when each first stood at the work area, and the changes of the
// manager's _NET_CLIENT_LIST.
class FrameWatch : public RootWatch {
public:
    FrameWatch(const std::string& display, const Rect& work)
        : RootWatch(display, XCB_EVENT_MASK_PROPERTY_CHANGE),
          work(work),
          clientListAtom(atom("_NET_CLIENT_LIST")) {}

    bool ok() const { return connected() && clientListAtom != XCB_ATOM_NONE; }

    // The first time the child's outer frame was at the work area.
    std::optional<Clock::time_point> placedAt(xcb_window_t child) const {
        const auto it = placed.find(child);
        if (it == placed.end()) return std::nullopt;
        return it->second;
    }

    void forget(xcb_window_t child) override {
        RootWatch::forget(child);
        placed.erase(child);
    }

    // The client window inside a frame: the descendant (up to three levels down) that carries
    // WM_CLASS, which a client sets before it maps and a manager's own windows need not.
    std::optional<xcb_window_t> clientIn(xcb_window_t frame) {
        std::vector<xcb_window_t> level{frame};
        for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
            std::vector<xcb_get_property_cookie_t> states;
            std::vector<xcb_query_tree_cookie_t> trees;
            for (xcb_window_t w : level) {
                states.push_back(xcb_get_property(conn, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_ANY, 0, 1));
                trees.push_back(xcb_query_tree(conn, w));
            }
            std::optional<xcb_window_t> found;
            std::vector<xcb_window_t> next;
            for (std::size_t i = 0; i < level.size(); ++i) {
                e2e::Reply<xcb_get_property_reply_t> s(xcb_get_property_reply(conn, states[i], nullptr));
                if (s.p && s.p->type != XCB_ATOM_NONE && !found) found = level[i];
                e2e::Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(conn, trees[i], nullptr));
                if (!t.p) continue;
                const xcb_window_t* kids = xcb_query_tree_children(t.p);
                next.insert(next.end(), kids, kids + xcb_query_tree_children_length(t.p));
            }
            if (found) return found;
            level.swap(next);
        }
        return std::nullopt;
    }

    // The first change of the manager's _NET_CLIENT_LIST at or after a moment.
    std::optional<Clock::time_point> clientListChangeAfter(Clock::time_point t) const {
        for (const auto& at : clientListChanges)
            if (at >= t) return at;
        return std::nullopt;
    }

    std::vector<Clock::time_point> clientListChanges;

private:
    void reshaped(xcb_window_t child, const Child& c, Clock::time_point at) override {
        if (!placed.count(child) && atWorkArea(c.outer, work)) placed[child] = at;
    }
    void otherEvent(const xcb_generic_event_t* ev, Clock::time_point at) override {
        if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
        if (e->window == root && e->atom == clientListAtom) clientListChanges.push_back(at);
    }

    const Rect work;
    const xcb_atom_t clientListAtom;
    std::map<xcb_window_t, Clock::time_point> placed;
};

nlohmann::json summaryJson(const std::vector<double>& values, int missed) {
    const Summary s = summarise(values);
    return {{"count", s.count}, {"median", s.median}, {"p95", s.p95}, {"max", s.max}, {"missed", missed}};
}

int run(const Options& o, nlohmann::json& result) {
    e2e::XDesktop desk({.wm = e2e::WindowManager::openbox});
    if (!desk.ready()) return fail("no private desktop: " + desk.failure());
    const auto workArea = desk.workArea();
    if (!workArea) return fail("no work area");
    const Rect work = *workArea;
    FrameWatch watch(desk.display(), work);
    if (!watch.ok()) return fail("cannot watch the desktop");

    for (int i = 0; i < o.background; ++i) {
        if (!desk.launch({i % 2 == 0 ? "xterm" : "xeyes"}))
            return fail("could not start the background windows");
    }
    const pid_t program = startIsolated(desk, o.program);
    if (program <= 0) return fail("could not start the program");
    const StopAtEnd stop(desk, program);
    // Working once it has maximized a window of its own accord.
    e2e::HelperWindow probeSpec;
    probeSpec.title = "probe";
    const xcb_window_t probe = desk.createWindow(probeSpec);
    const bool started = e2e::eventually(
        [&] {
            const auto f = desk.outerFrame(probe);
            return f && atWorkArea(*f, work);
        },
        15, [&] { return "the program maximized nothing; its log: " + desk.logOf(program); });
    if (!started) return fail("the program did not start working");
    desk.destroyWindow(probe);
    watch.pump(1.0);

    // Opened right before the first measurement, which so meets the tick that tries them all.
    std::optional<e2e::HostileClient> hostile;
    std::optional<UnrulyWindows> unruly;
    if (o.unruly == "silent") {
        hostile.emplace(desk.display());
        if (!hostile->connected()) return fail("no hostile client");
        for (const auto& c : e2e::HostileClient::catalogue(0)) hostile->make(c);
        hostile->sync();
    } else if (o.unruly == "refusing") {
        unruly.emplace(desk.display(), 50);
    }
    // Their frames are mapped before the first measurement, so that the first frame mapped after
    // it is the measured window's.
    if (hostile || unruly) {
        const std::size_t mapped = watch.mappedOrder.size();
        watch.pumpUntil([&] { return watch.mappedOrder.size() >= mapped + (unruly ? 50 : 1); }, 5);
        watch.pump(0.2);
    }

    const auto command = [&](const char* what) { return runCommand(desk, o.program, what, 10); };
    // Starts a window of the kind and waits for its frame to be mapped; the frame, or nothing.
    const auto openWindow = [&](const std::string& kind, pid_t& pid) -> std::optional<xcb_window_t> {
        const std::size_t before = watch.mappedOrder.size();
        pid = desk.spawn({kind});
        if (!watch.pumpUntil([&] { return watch.mappedOrder.size() > before; }, 5)) return std::nullopt;
        return watch.mappedOrder[before];
    };
    const auto closeWindow = [&](pid_t pid, xcb_window_t frame) {
        desk.signal(pid, SIGTERM);
        desk.waitExit(pid, 5);
        watch.pump(0.3);  // the windows beneath redraw before the next measurement
        watch.forget(frame);
    };

    std::map<std::string, std::vector<double>> latencies, floors;
    std::map<std::string, int> missed, floorMissed;
    std::vector<double> listedAfterMap, placedAfterListed;
    for (int i = 0; i < 2 * o.count; ++i) {
        const std::string kind = i % 2 == 0 ? "xterm" : "xeyes";

        // The program places a new window.
        pid_t pid = 0;
        auto frame = openWindow(kind, pid);
        if (!frame) return fail(kind + " never mapped a window (window " + std::to_string(i) + ")");
        const auto mapped = *watch.children[*frame].mappedAt;
        watch.pumpUntil([&] { return watch.placedAt(*frame).has_value(); }, kPlaceTimeout);
        if (const auto placed = watch.placedAt(*frame)) {
            // Placed before it was even mapped counts as no wait at all.
            latencies[kind].push_back(std::max(0.0, secondsBetween(mapped, *placed)));
            // The program learns of a window when the manager lists it: the wait splits there.
            if (const auto listed = watch.clientListChangeAfter(watch.children[*frame].createdAt)) {
                listedAfterMap.push_back(std::max(0.0, secondsBetween(mapped, *listed)));
                placedAfterListed.push_back(std::max(0.0, secondsBetween(*listed, *placed)));
            }
        } else {
            ++missed[kind];
        }
        watch.pump(0.1);  // the engine's follow-up writes, if any
        closeWindow(pid, *frame);

        // The window manager alone: the program paused, the request sent at MapNotify.
        if (!command("pause")) return fail("could not pause the program");
        frame = openWindow(kind, pid);
        if (!frame)
            return fail(kind + " never mapped a window while the program was paused (window " +
                        std::to_string(i) + ")");
        const auto client = watch.clientIn(*frame);
        if (!client) return fail("no client window in a frame");
        const auto sent = Clock::now();
        desk.moveResize(*client, work);
        watch.pumpUntil([&] { return watch.placedAt(*frame).has_value(); }, kPlaceTimeout);
        if (const auto placed = watch.placedAt(*frame)) {
            floors[kind].push_back(std::max(0.0, secondsBetween(sent, *placed)));
        } else {
            ++floorMissed[kind];
        }
        closeWindow(pid, *frame);
        if (!command("resume")) return fail("could not resume the program");
    }
    if (!alive(program)) return fail("the program ended during the run");

    const auto joined = [](std::map<std::string, std::vector<double>>& m) {
        std::vector<double> all = m["xterm"];
        all.insert(all.end(), m["xeyes"].begin(), m["xeyes"].end());
        return all;
    };
    result = {
        {"background_windows", o.background},
        {"unruly", o.unruly.empty() ? "none" : o.unruly},
        {"xterm", summaryJson(latencies["xterm"], missed["xterm"])},
        {"xeyes", summaryJson(latencies["xeyes"], missed["xeyes"])},
        {"all", summaryJson(joined(latencies), missed["xterm"] + missed["xeyes"])},
        {"wm_xterm", summaryJson(floors["xterm"], floorMissed["xterm"])},
        {"wm_xeyes", summaryJson(floors["xeyes"], floorMissed["xeyes"])},
        {"wm", summaryJson(joined(floors), floorMissed["xterm"] + floorMissed["xeyes"])},
        {"listed_after_map", summaryJson(listedAfterMap, 0)},
        {"placed_after_listed", summaryJson(placedAfterListed, 0)},
    };
    return 0;
}

const Tool<Options> kTool{kUsage, parse, run};

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) { return ostrel::bench::toolMain(argc, argv, ostrel::bench::kTool); }
