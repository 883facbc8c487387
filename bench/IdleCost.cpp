// What the running program costs while nothing happens: its CPU time over an idle stretch with
// 50 windows at target (from /proc/<pid>/stat, in clock ticks, and summed over its threads'
// nanosecond run times) and its resident memory, then whether that memory grows while windows
// keep opening and closing.
//
//   ostrel_idle_cost --program build/ostrel [--windows 50] [--idle-seconds 60]
//                    [--churn-seconds 120] --out idle_cost.json
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "MeasurementTool.h"
#include "ProgramUnderTest.h"
#include "XFixture.h"

namespace ostrel::bench {
namespace {

// Runs one private openbox desktop through two phases against a single instance of the program: a
// still stretch, where CPU time is read before and after, then a churn, where memory is sampled as
// windows come and go. Control passes from main through toolMain to parse and then run, which
// fills the JSON result only at its very end. A failure at any earlier step returns 1 through
// fail, so no result file is written. The phases must keep this order, because the idle figures
// need a desktop the churn has not yet touched.
constexpr const char* kUsage =
    "usage: ostrel_idle_cost --program PATH --out FILE [--windows N] "
    "[--idle-seconds S] [--churn-seconds S]";

using Clock = std::chrono::steady_clock;

struct Options {
    std::string program;
    std::string out;
    int windows = 50;
    double idleSeconds = 60;
    // The growth baseline is taken about 60 seconds into the churn, so the default leaves another
    // minute in which growth can show.
    double churnSeconds = 120;
};

// readPairs takes --program and --out itself, so the lambda sees only the other names. Its false
// for an unknown one makes toolMain print the usage and exit with 2.
bool parse(int argc, char** argv, Options& o) {
    return readPairs(argc, argv, o.program, o.out, [&](const std::string& name, const std::string& value) {
        if (name == "--windows") {
            o.windows = std::stoi(value);
        } else if (name == "--idle-seconds") {
            o.idleSeconds = std::stod(value);
        } else if (name == "--churn-seconds") {
            o.churnSeconds = std::stod(value);
        } else {
            return false;
        }
        return true;
    });
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

int fail(const std::string& why) {
    std::cerr << "ostrel_idle_cost: " << why << "\n";
    return 1;
}

// A window opened during the churn: a helper window of the desktop's own, or an X client.
struct Opened {
    xcb_window_t window = 0;
    // Stays 0 for a helper window; the closing step uses this to choose between a signal and
    // destroyWindow.
    pid_t pid = 0;
};

int run(const Options& o, nlohmann::json& result) {
    e2e::XDesktop desk({.wm = e2e::WindowManager::openbox});
    if (!desk.ready()) return fail("no private desktop: " + desk.failure());
    const auto work = desk.workArea();
    if (!work) return fail("no work area");

    // Real clients, half terminals (cell-sized) and half xeyes.
    std::vector<e2e::Client> clients;
    // Opened before the program starts, so it finds them all already there. An odd count gives one
    // more xterm than xeyes.
    for (int i = 0; i < o.windows; ++i) {
        auto c = desk.launch({i % 2 == 0 ? "xterm" : "xeyes"});
        if (!c) return fail("could not start window " + std::to_string(i));
        clients.push_back(*c);
    }

    const pid_t program = startIsolated(desk, o.program);
    if (program <= 0) return fail("could not start the program");
    // Declared after desk and so destroyed before it, on every return path below, while the
    // desktop it refers to still exists.
    const StopAtEnd stop(desk, program);
    const bool placed = e2e::eventually(
        [&] {
            // One client without a frame, or with a frame off the work area, makes the whole check
            // false; the idle stretch must not include placing work.
            for (const auto& c : clients) {
                const auto f = desk.outerFrame(c.window);
                if (!f || !atWorkArea(*f, *work)) return false;
            }
            return true;
        },
        30, [&] { return "not every window reached the work area; program log: " + desk.logOf(program); });
    if (!placed || !alive(program)) return fail("the program did not maximize the windows");
    sleepFor(3);  // the last writes' self-write windows run out; nothing is pending

    // The per-thread readings enclose the whole-process ones: taken first here and last after the
    // sleep.
    const auto threadsBefore = cpuSecondsByThread(program);
    const auto cpuBefore = cpuSeconds(program);
    const auto idleStart = Clock::now();
    sleepFor(o.idleSeconds);
    const auto cpuAfter = cpuSeconds(program);
    auto threadsIdle = cpuSecondsByThread(program);
    double preciseCpu = 0;
    for (auto& [name, seconds] : threadsIdle) {
        const auto before = threadsBefore.find(name);
        // Run times are cumulative, so the earlier reading is subtracted. A thread absent from the
        // first reading keeps its full time, since all of it was spent during the stretch.
        if (before != threadsBefore.end()) seconds -= before->second;
        preciseCpu += seconds;
    }
    // Measured rather than copied from the option, since the sleep can overrun and the readings
    // take time too.
    const double idleSpan = std::chrono::duration<double>(Clock::now() - idleStart).count();
    const auto rssIdle = residentKiB(program);
    if (!cpuBefore || !cpuAfter || !rssIdle) return fail("the program ended while idle");
    std::cerr << "idle: " << (*cpuAfter - *cpuBefore) << " s CPU in " << idleSpan << " s, VmRSS " << *rssIdle
              << " KiB\n";

    // Churn: a window opens every second (every fifth one a terminal, the others helper windows
    // with titles never seen before) and the oldest closes once ten are open.
    std::deque<Opened> open;
    std::vector<double> samples;
    double baseline = 0;
    int opened = 0;
    const auto churnStart = Clock::now();
    // Due at once, so the first pass through the loop takes a sample, just after the first window
    // opens.
    auto nextSample = churnStart;
    while (std::chrono::duration<double>(Clock::now() - churnStart).count() < o.churnSeconds) {
        Opened w;
        // Windows 4, 9, 14 and so on are terminals.
        if (opened % 5 == 4) {
            w.pid = desk.spawn({"xterm", "-title", "churn " + std::to_string(opened)});
        } else {
            e2e::HelperWindow spec;
            spec.title = "churn " + std::to_string(opened);
            // Steps the position so that neighbours differ: window 10 has 10 % 9 = 1 and 10 % 7 =
            // 3, giving x 70 and y 115. A position recurs only after 63 windows.
            spec.rect = Rect(40 + (opened % 9) * 30, 40 + (opened % 7) * 25, 600, 420);
            spec.waitManaged = false;
            w.window = desk.createWindow(spec);
        }
        open.push_back(w);
        ++opened;
        // The eleventh window pushes out the first, so each pass ends with at most ten open and
        // the growth figure is not simply a rising window count.
        if (open.size() > 10) {
            const Opened gone = open.front();
            open.pop_front();
            if (gone.pid > 0) {
                desk.signal(gone.pid, SIGTERM);
                desk.waitExit(gone.pid, 2);
            } else {
                desk.destroyWindow(gone.window);
            }
        }
        if (Clock::now() >= nextSample) {
            const auto rss = residentKiB(program);
            if (!rss) return fail("the program ended during the churn");
            samples.push_back(*rss);
            const double t = std::chrono::duration<double>(Clock::now() - churnStart).count();
            // Zero means not yet set. The first sample at 60 seconds or later is kept, which
            // leaves the warm-up of the first minute out of the growth.
            if (baseline == 0 && t >= 60) baseline = *rss;
            // Advances from the planned time, not from now, so a late sample does not shift the
            // ones after it.
            nextSample += std::chrono::seconds(10);
        }
        sleepFor(1);
    }
    const auto rssEnd = residentKiB(program);
    if (!rssEnd || !alive(program)) return fail("the program ended during the churn");
    samples.push_back(*rssEnd);
    // A churn that ended before the 60-second sample falls back to its first one. The push above
    // keeps samples from being empty: with --churn-seconds 0 the end reading is its own baseline
    // and the growth is 0.
    if (baseline == 0) baseline = samples.front();

    std::string sampleText;
    for (double kib : samples) {
        char buffer[32];
        // KiB become MiB with one decimal, so 20480 is written as 20.0; the separator is left out
        // before the first value.
        std::snprintf(buffer, sizeof buffer, "%s%.1f", sampleText.empty() ? "" : ", ", kib / 1024);
        sampleText += buffer;
    }
    result = {
        {"windows", o.windows},
        {"idle_seconds", idleSpan},
        {"idle_cpu_seconds", *cpuAfter - *cpuBefore},
        {"idle_cpu_seconds_by_thread", threadsIdle},
        {"idle_cpu_seconds_precise", preciseCpu},
        {"rss_kib_idle", *rssIdle},
        {"churn_seconds", o.churnSeconds},
        {"churn_windows", opened},
        {"rss_kib_churn_baseline", baseline},
        {"rss_kib_end", *rssEnd},
        {"rss_growth_kib", *rssEnd - baseline},
        {"rss_samples_mib", sampleText},
    };
    return 0;
}

const Tool<Options> kTool{kUsage, parse, run};

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) { return ostrel::bench::toolMain(argc, argv, ostrel::bench::kTool); }
