// Cost of the engine's tick against a real X server: a private Xvfb under openbox with 20, 100
// and 300 managed windows at their target. Wall time per tick, and the requests and round trips
// the X11 realisation counts on the engine's connection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchDoubles.h"
#include "XFixture.h"
#include "access/DragMonitor.h"
#include "engine/MaximizeEngine.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"
#include "platform/linux/AsioSerialQueue.h"
#include "platform/linux/SteadyClock.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"
#include "platform/x11/X11Desktop.h"

namespace ostrel {
namespace {

using e2e::HelperWindow;
using e2e::WindowManager;
using e2e::XDesktop;

// Ticks allowed for the first maximize of every window to settle.
constexpr int kMaxSettleTicks = 200;
// Consecutive ticks without a write that count as settled.
constexpr int kQuietTicks = 4;

// The engine as the program builds it, over the X11 realisation, on a private desktop with
// `count` windows. The engine queue is a manual one: a tick runs inline on the benchmark's
// thread, as it runs on the engine thread in the program, with nothing else queued on it.
class XTickRig {
public:
    explicit XTickRig(int count) : desk(XDesktop::Options{.wm = WindowManager::openbox}) {
        if (!desk.ready()) {
            failure = "no private desktop: " + desk.failure();
            return;
        }
        desktop = std::make_unique<X11Desktop>(mainQueue, desk.display());
        if (!desktop->isConnected()) {
            failure = "the X11 realisation did not connect";
            return;
        }
        for (int i = 0; i < count; ++i) {
            HelperWindow spec;
            spec.title = "bench " + std::to_string(i);
            spec.rect = Rect(10 + (i % 40) * 20, 10 + (i % 30) * 15, 500 + (i % 7) * 30, 400 + (i % 5) * 20);
            spec.waitManaged = false;
            windows.push_back(desk.createWindow(spec));
        }
        const auto start = std::chrono::steady_clock::now();
        const bool managed = e2e::eventually([&] { return desk.clientList().size() >= windows.size(); }, 120,
                                             [&] {
                                                 return std::to_string(desk.clientList().size()) + " of " +
                                                        std::to_string(windows.size()) + " managed";
                                             });
        std::fprintf(stderr, "managed %zu windows in %.1f s\n", windows.size(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!managed) {
            failure = "the window manager did not manage every window";
            return;
        }
        screens = std::make_unique<ScreenCache>(desktop->displays());
        screens->refresh();
        drag = std::make_unique<DragMonitor>(desktop->input(), clock);
        store = std::make_unique<PlacementStore>(dir.path() / "Ostrel", storeQueue);
        engine = std::make_unique<MaximizeEngine>(EngineCollaborators{
            desktop->windowAccess(), desktop->workspace(), *screens, *drag, *store, defaults, log, tracker,
            desktop->windowList(), clock, engineQueue, "com.kelvane.ostrel", desktop->trust()});
        engine->loadPrefs();
        settle();
    }

    ~XTickRig() {
        engine.reset();  // before the desktop whose interfaces it holds
    }

    bool ok() const { return failure.empty(); }
    void tick() { engine->tickNow(false); }

    std::string failure;
    XDesktop desk;
    AsioSerialQueue mainQueue{"bench.main"};
    std::unique_ptr<X11Desktop> desktop;
    SteadyClock clock;
    ManualClock manualClock;
    ManualQueue engineQueue{manualClock};
    ManualQueue storeQueue{manualClock};
    test::TempDir dir;
    EmptyDefaults defaults;
    CountingLog log;
    NullTracker tracker;
    std::unique_ptr<ScreenCache> screens;
    std::unique_ptr<DragMonitor> drag;
    std::unique_ptr<PlacementStore> store;
    std::unique_ptr<MaximizeEngine> engine;
    std::vector<xcb_window_t> windows;

private:
    // The first tick maximizes every window (windows existing at start are maximized by
    // default); ticks then go on, a little apart, until several in a row write nothing and every
    // window's outer frame is the work area. The manager takes its time over hundreds of
    // configure requests: the frames may arrive a second after the engine's last write.
    void settle() {
        const auto work = desk.workArea();
        if (!work) {
            failure = "no work area";
            return;
        }
        const auto offTarget = [&]() -> std::optional<std::string> {
            for (xcb_window_t w : windows) {
                const auto frame = desk.outerFrame(w);
                if (!frame || *frame != *work) return e2e::describe(frame);
            }
            return std::nullopt;
        };
        int quiet = 0;
        std::optional<std::string> off;
        for (int i = 0; i < kMaxSettleTicks; ++i) {
            const auto written = engine->windowsMaximizedCount();
            tick();
            quiet = engine->windowsMaximizedCount() == written ? quiet + 1 : 0;
            if (quiet >= kQuietTicks && !(off = offTarget())) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        failure = off ? "a window is not at the work area: " + *off + " vs " + e2e::describe(*work)
                      : std::string("the engine kept writing");
    }
};

// One desktop at a time: every repetition of a window count reuses it.
class Rigs {
public:
    XTickRig& forCount(int count) {
        if (!rig || rigCount != count) {
            rig.reset();
            rig = std::make_unique<XTickRig>(count);
            rigCount = count;
        }
        return *rig;
    }

private:
    std::unique_ptr<XTickRig> rig;
    int rigCount = 0;
};

void tickAtTarget(benchmark::State& state, Rigs& rigs) {
    const int count = static_cast<int>(state.range(0));
    XTickRig& rig = rigs.forCount(count);
    if (!rig.ok()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    X11Counters& counters = rig.desktop->windowCounters();
    const auto requests = counters.requests.load();
    const auto roundTrips = counters.roundTrips.load();
    const auto written = rig.engine->windowsMaximizedCount();

    for (auto _ : state) rig.tick();

    if (rig.engine->windowsMaximizedCount() != written) {
        state.SkipWithError("the engine wrote during measured ticks at target");
        return;
    }
    const auto ticks = static_cast<double>(state.iterations());
    state.counters["windows"] = count;
    state.counters["requests_per_tick"] = static_cast<double>(counters.requests.load() - requests) / ticks;
    state.counters["round_trips_per_tick"] =
        static_cast<double>(counters.roundTrips.load() - roundTrips) / ticks;
}

// The same ticks at the timer's own pace, one every 0.75 s, as the running program makes them:
// caches and branch predictors have gone cold in between, which is what idle costs.
void tickAtTargetAtTimerPace(benchmark::State& state, Rigs& rigs) {
    const int count = static_cast<int>(state.range(0));
    XTickRig& rig = rigs.forCount(count);
    if (!rig.ok()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    const auto written = rig.engine->windowsMaximizedCount();
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::duration<double>(rig.engine->engineTuning().interval));
        state.ResumeTiming();
        rig.tick();
    }
    if (rig.engine->windowsMaximizedCount() != written) {
        state.SkipWithError("the engine wrote during measured ticks at target");
        return;
    }
    state.counters["windows"] = count;
}

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
    ostrel::Rigs rigs;
    for (int count : {20, 100, 300}) {
        benchmark::RegisterBenchmark("x11TickAtTarget", ostrel::tickAtTarget, std::ref(rigs))
            ->Arg(count)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("x11TickAtTargetAtTimerPace", ostrel::tickAtTargetAtTimerPace,
                                 std::ref(rigs))
        ->Arg(50)
        ->Iterations(20)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
