// Whether a new window is seen anywhere but at its final frame: the share of new windows whose
// frame, from its MapNotify until it settles, is ever at a size or place other than the one it
// ends at ("flash"), and the time from the MapNotify to that final frame. Over new xterm and
// xeyes windows, under each manager asked for; beside it, in the same run and on the same
// desktop, the manager's own way of opening windows maximized with the program paused:
// openbox's per-application rule (<application class="*"><maximized>yes</maximized>), and under
// xfwm4, which has no such rule, the maximize state written on the window before its map by
// the measuring client itself (what an application asking to open maximized gets).
//
//   ostrel_flash_on_open --program build/ostrel [--count 50] [--wm openbox,xfwm4] --out flash.json
//
// A window has settled once its frame has not changed for kQuiet seconds after its map.
#include <xcb/xcb.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "MeasurementTool.h"
#include "ProgramUnderTest.h"
#include "RootWatch.h"
#include "XFixture.h"

namespace ostrel::bench {
namespace {

constexpr const char* kUsage =
    "usage: ostrel_flash_on_open --program PATH --out FILE [--count N] "
    "[--wm openbox,xfwm4]";

constexpr double kQuiet = 0.5;
constexpr double kSettleMax = 3.0;

bool sameFrame(const Rect& a, const Rect& b) {
    return std::fabs(a.minX() - b.minX()) <= 1 && std::fabs(a.minY() - b.minY()) <= 1 &&
           std::fabs(a.width() - b.width()) <= 1 && std::fabs(a.height() - b.height()) <= 1;
}

// Beside the root's children, every frame each took from its map on, with the time of each.
// Optionally writes the maximize state on every new top-level window as it is created (the
// reference under a manager without a rule of its own).
class Watch : public RootWatch {
public:
    explicit Watch(const std::string& display) : RootWatch(display) {
        state = atom("_NET_WM_STATE");
        maxV = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        maxH = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    bool ok() const { return connected() && state != XCB_ATOM_NONE; }

    void forget(xcb_window_t child) override {
        RootWatch::forget(child);
        seen.erase(child);
    }

    std::map<xcb_window_t, std::vector<std::pair<Clock::time_point, Rect>>> seen;  // from the map on
    bool writeMaximizedOnCreate = false;

private:
    void created(xcb_window_t window, const Child& child) override {
        if (!writeMaximizedOnCreate || child.overrideRedirect) return;
        const xcb_atom_t add[] = {maxV, maxH};
        xcb_change_property(conn, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 2, add);
        xcb_flush(conn);
    }
    void reshaped(xcb_window_t window, const Child& child, Clock::time_point at) override {
        if (child.mappedAt) seen[window].emplace_back(at, child.outer);
    }
    void firstMapped(xcb_window_t window, const Child& child, Clock::time_point at) override {
        seen[window].emplace_back(at, child.outer);
    }

    xcb_atom_t state = XCB_ATOM_NONE, maxV = XCB_ATOM_NONE, maxH = XCB_ATOM_NONE;
};

struct Outcome {
    int windows = 0;
    int flashes = 0;
    int missed = 0;  // never mapped, or never settled
    std::vector<double> toFinal;
};

nlohmann::json outcomeJson(const Outcome& o) {
    const Summary s = summarise(o.toFinal);
    return {{"windows", o.windows},        {"flashes", o.flashes},  {"missed", o.missed},
            {"median_to_final", s.median}, {"p95_to_final", s.p95}, {"max_to_final", s.max}};
}

// Opens `count` windows of each kind, one at a time, and judges each.
bool measure(e2e::XDesktop& desk, Watch& watch, int count, std::map<std::string, Outcome>& out) {
    for (int i = 0; i < 2 * count; ++i) {
        const std::string kind = i % 2 == 0 ? "xterm" : "xeyes";
        Outcome& o = out[kind];
        const std::size_t before = watch.mappedOrder.size();
        const pid_t pid = desk.spawn({kind});
        if (!watch.pumpUntil([&] { return watch.mappedOrder.size() > before; }, 5)) {
            ++o.missed;
            desk.signal(pid, SIGTERM);
            desk.waitExit(pid, 5);
            continue;
        }
        const xcb_window_t frame = watch.mappedOrder[before];
        // Settled: no change for kQuiet.
        const auto settled = [&] {
            return secondsBetween(watch.seen[frame].back().first, Clock::now()) >= kQuiet;
        };
        const bool done = watch.pumpUntil(settled, kSettleMax);
        const auto& seen = watch.seen[frame];
        const Clock::time_point mappedAt = *watch.children[frame].mappedAt;
        ++o.windows;
        if (!done) {
            ++o.missed;
        } else {
            const Rect final = seen.back().second;
            bool flash = false;
            bool atFinal = false;
            Clock::time_point reached = mappedAt;
            for (const auto& [at, r] : seen) {
                if (!sameFrame(r, final)) {
                    flash = true;
                    atFinal = false;
                } else if (!atFinal) {
                    atFinal = true;
                    reached = at;
                }
            }
            if (flash) ++o.flashes;
            o.toFinal.push_back(secondsBetween(mappedAt, reached));
        }
        desk.signal(pid, SIGTERM);
        desk.waitExit(pid, 5);
        watch.pump(0.2);
        watch.forget(frame);
    }
    return true;
}

// openbox's own configuration with one per-application rule: every window opens maximized.
bool writeOpenboxRule(e2e::XDesktop& desk) {
    std::ifstream in("/etc/xdg/openbox/rc.xml");
    std::stringstream text;
    text << in.rdbuf();
    std::string rc = text.str();
    const auto at = rc.find("<applications>");
    if (at == std::string::npos) return false;
    rc.insert(at + std::string("<applications>").size(),
              "\n  <application class=\"*\" type=\"normal\"><maximized>yes</maximized></application>\n");
    const auto dir = std::filesystem::path(desk.environment().at("XDG_CONFIG_HOME")) / "openbox";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "rc.xml") << rc;
    const pid_t p = desk.spawn({"openbox", "--reconfigure"});
    return desk.waitExit(p, 10).has_value();
}

struct Options {
    std::string program;
    std::string out;
    int count = 50;
    std::vector<std::string> managers{"openbox", "xfwm4"};
};

bool parse(int argc, char** argv, Options& o) {
    return readPairs(argc, argv, o.program, o.out,
                     [&](const std::string& name, const std::string& value) {
                         if (name == "--count") {
                             o.count = std::stoi(value);
                         } else if (name == "--wm") {
                             o.managers.clear();
                             std::stringstream list(value);
                             for (std::string m; std::getline(list, m, ',');)
                                 if (m == "openbox" || m == "xfwm4") o.managers.push_back(m);
                         } else {
                             return false;
                         }
                         return true;
                     }) &&
           !o.managers.empty();
}

int fail(const std::string& why) {
    std::cerr << "ostrel_flash_on_open: " << why << "\n";
    return 1;
}

int run(const Options& o, nlohmann::json& result) {
    result = nlohmann::json::object();
    for (const std::string& name : o.managers) {
        const auto wm = name == "xfwm4" ? e2e::WindowManager::xfwm4 : e2e::WindowManager::openbox;
        e2e::XDesktop desk({.wm = wm});
        if (!desk.ready()) return fail(name + ": no private desktop: " + desk.failure());
        Watch watch(desk.display());
        if (!watch.ok()) return fail("cannot watch the desktop");
        const pid_t program = startIsolated(desk, o.program);
        if (program <= 0) return fail("could not start the program");
        const StopAtEnd stop(desk, program);
        // A control command on a loaded machine may miss its own timeout: tried three times.
        const auto command = [&](const char* what) {
            for (int attempt = 0; attempt < 3; ++attempt)
                if (runCommand(desk, o.program, what, 20)) return true;
            return false;
        };
        // `sync` answers once a whole pass has run: the opening policy is published.
        // Tried until the control socket is up.
        bool synced = false;
        for (int attempt = 0; attempt < 20 && !synced; ++attempt) {
            synced = command("sync");
            if (!synced) watch.pump(0.5);
        }
        if (!synced) return fail("the program did not start working: " + desk.logOf(program));

        std::map<std::string, Outcome> withProgram, reference;
        measure(desk, watch, o.count, withProgram);
        if (!command("pause")) return fail("could not pause the program");
        if (wm == e2e::WindowManager::openbox) {
            if (!writeOpenboxRule(desk)) return fail("could not give openbox its rule");
            watch.pump(1.0);
        } else {
            watch.writeMaximizedOnCreate = true;
        }
        measure(desk, watch, o.count, reference);
        if (!alive(program)) return fail("the program ended during the run");
        const auto both = [](std::map<std::string, Outcome>& m) {
            Outcome all = m["xterm"];
            const Outcome& e = m["xeyes"];
            all.windows += e.windows;
            all.flashes += e.flashes;
            all.missed += e.missed;
            all.toFinal.insert(all.toFinal.end(), e.toFinal.begin(), e.toFinal.end());
            return all;
        };
        result[name] = {
            {"reference", wm == e2e::WindowManager::openbox
                              ? "openbox per-application rule"
                              : "maximize state written before the map by the client side"},
            {"program",
             {{"xterm", outcomeJson(withProgram["xterm"])},
              {"xeyes", outcomeJson(withProgram["xeyes"])},
              {"all", outcomeJson(both(withProgram))}}},
            {"manager",
             {{"xterm", outcomeJson(reference["xterm"])},
              {"xeyes", outcomeJson(reference["xeyes"])},
              {"all", outcomeJson(both(reference))}}},
        };
    }
    return 0;
}

const Tool<Options> kTool{kUsage, parse, run};

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) { return ostrel::bench::toolMain(argc, argv, ostrel::bench::kTool); }
