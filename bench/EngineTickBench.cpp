// Cost of the engine's tick on the simulated desktop: windows at their target (the case that
// runs all day) and a desktop where some windows drift away every tick and are put back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchDoubles.h"
#include "engine/EngineWorld.h"
#include "engine/MaximizeEngine.h"

namespace ostrel {
namespace {

// Windows per application: a desktop has a few applications with a few windows each.
constexpr int kWindowsPerApp = 5;
// Ticks run before measuring: the first sight, then the first maintained tick.
constexpr int kWarmUpTicks = 3;

// An engine over a simulated 1920×1080 desktop (30-point panel) with `count` windows, all at
// the maximize target.
class TickRig : public EngineWorldOf<SimDesktop, QuietStandIns> {
public:
    explicit TickRig(int count) {
        SimDisplay display = SimDisplay::withInsets(Rect(0, 0, 1920, 1080), 30);
        display.uuid = "BENCH-DISPLAY";
        desk.addDisplay(display);
        screens.refresh();
        desk.setRecordingWrites(false);
        target = desk.visibleFrameAX();
        std::int32_t pid = 0;
        for (int i = 0; i < count; ++i) {
            if (i % kWindowsPerApp == 0) {
                const std::string bid = "com.example.app" + std::to_string(i / kWindowsPerApp);
                pid = desk.addApp(SimApp{.bundleID = bid, .name = bid});
            }
            windows.push_back(
                desk.addWindow(pid, SimWindow{.frame = target, .title = "Window " + std::to_string(i)}));
        }
        engine = std::make_unique<MaximizeEngine>(collaborators("com.kelvane.ostrel"));
        engine->loadPrefs();
    }

    // One timer tick, one interval after the previous one.
    void tick() {
        clock.advance(engine->engineTuning().interval);
        engine->tickNow(false);
    }

    bool allAtTarget() {
        return std::all_of(windows.begin(), windows.end(),
                           [&](SimWindowId w) { return desk.frameOf(w) == target; });
    }

    std::unique_ptr<MaximizeEngine> engine;
    std::vector<SimWindowId> windows;
    Rect target;
};

// The ticks being measured, kept out of line so that a profiler can be told to count only them
// (valgrind --tool=callgrind --toggle-collect='*measuredTick*').
[[gnu::noinline]] void measuredTick(TickRig& rig) { rig.tick(); }

void setPerWindowCounters(benchmark::State& state, double windows, std::uint64_t reads) {
    state.counters["windows"] = windows;
    // Inverted iteration-invariant rate: CPU seconds per window per tick.
    state.counters["per_window"] = benchmark::Counter(
        windows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["reads_per_window"] =
        benchmark::Counter(static_cast<double>(reads) / windows, benchmark::Counter::kAvgIterations);
}

// Every window sits at its target: the engine reads and decides, and writes nothing.
void tickAtTarget(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TickRig rig(count);
    for (int i = 0; i < kWarmUpTicks; ++i) rig.tick();
    if (rig.desk.totalWrites() != 0 || !rig.allAtTarget()) {
        state.SkipWithError("windows were not at their target before measuring");
        return;
    }
    rig.desk.resetCounters();
    const std::uint64_t linesBefore = rig.log.lines;

    for (auto _ : state) measuredTick(rig);

    if (rig.desk.totalWrites() != 0 || rig.engine->windowsMaximizedCount() != 0 ||
        rig.log.lines != linesBefore || rig.engine->cannotFillCount() != 0) {
        state.SkipWithError("the engine wrote or logged during measured ticks at target");
        return;
    }
    setPerWindowCounters(state, count, rig.desk.totalReads());
}
BENCHMARK(tickAtTarget)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// 100 windows, of which 10 are moved off their target before every tick (a different ten each
// time). A drifted window is put back at the second tick that sees it, once its frame has held
// still; so in steady state every tick sees ten new drifts and writes the ten of the tick before.
void tickWithDrift(benchmark::State& state) {
    constexpr int kWindows = 100;
    constexpr int kDriftPerTick = 10;
    TickRig rig(kWindows);
    const Rect& t = rig.target;
    const Rect drifted(t.minX() + 80, t.minY() + 80, t.width() - 300, t.height() - 250);
    std::size_t next = 0;
    const auto driftSome = [&] {
        for (int i = 0; i < kDriftPerTick; ++i) {
            rig.desk.setFrame(rig.windows[next], drifted);
            next = (next + 1) % rig.windows.size();
        }
    };
    for (int i = 0; i < kWarmUpTicks; ++i) rig.tick();
    for (int i = 0; i < 2; ++i) {  // reach the steady state: one round drifted, one written
        driftSome();
        rig.tick();
    }
    rig.desk.resetCounters();
    const std::int64_t writtenBefore = rig.engine->windowsMaximizedCount();

    for (auto _ : state) {
        driftSome();
        measuredTick(rig);
    }

    const auto ticks = static_cast<double>(state.iterations());
    const double framesPerTick =
        static_cast<double>(rig.engine->windowsMaximizedCount() - writtenBefore) / ticks;
    if (rig.engine->cannotFillCount() != 0 || framesPerTick < kDriftPerTick - 0.5 ||
        framesPerTick > kDriftPerTick + 0.5) {
        state.SkipWithError("the drifting windows were not put back ten per tick");
        return;
    }
    setPerWindowCounters(state, kWindows, rig.desk.totalReads());
    state.counters["frames_written_per_tick"] = framesPerTick;
}
BENCHMARK(tickWithDrift)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
