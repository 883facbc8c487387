// Frame application: every frame the engine gives a window is written, read back and judged here;
// beside it the best-fit memory of the frames stepping windows settle at.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "access/AX.h"
#include "diagnostics/DiagnosticLog.h"
#include "engine/MaximizeEngine.h"
#include "geometry/OstrelGeo.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace ostrel {

namespace {

// The oscillation guard looks back at least this far (a stamp exactly as old still counts).
constexpr double kOscillationMinHorizon = 5.0;
// Correction passes for a window that comes out larger than its target.
constexpr int kMaxCorrectionPasses = 4;
// A window wider or taller than its target by more than this overshoots.
constexpr double kOvershootSlack = 1;

}  // namespace

std::string MaximizeEngine::fixed1(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

bool MaximizeEngine::oscillates(const std::vector<double>& recent, const std::vector<double>& run,
                                double now) const {
    const auto within = [now](const std::vector<double>& stamps, double horizon) {
        return std::count_if(stamps.begin(), stamps.end(), [&](double t) { return now - t <= horizon; });
    };
    // The stability gate lets a window that moves back after every write be written again only
    // every second tick, so a fight never packs six writes into five seconds; the run of
    // re-assertions is looked at over that many gated writes plus a tick. Writes the user's hand
    // or a new placement caused start a new run, so a window the user keeps resizing and
    // maximizing is judged by the five-second rule alone.
    const double runHorizon = static_cast<double>(2 * oscillationLimit + 1) * interval;
    return within(recent, kOscillationMinHorizon) >= oscillationLimit ||
           within(run, std::max(kOscillationMinHorizon, runHorizon)) >= oscillationLimit;
}

bool MaximizeEngine::sizesInCells(const Element& window, Size written, const Rect& achieved) {
    const double shortW = written.width - achieved.width();
    const double shortH = written.height - achieved.height();
    if (shortW <= bestFitEpsilon && shortH <= bestFitEpsilon) return false;  // nothing to explain
    const auto increment = AX::size(window, "AXResizeIncrement");
    if (!increment || !(increment->width > 1 || increment->height > 1)) return false;
    // Within one step (none where the window does not step) plus the frame's border, and never
    // larger than asked: a window held back further by its maximum size refuses, it does not snap.
    const auto withinStep = [this](double shortfall, double step) {
        return shortfall >= -kOvershootSlack && shortfall < (step > 1 ? step : 0) + bestFitEpsilon;
    };
    return withinStep(shortW, increment->width) && withinStep(shortH, increment->height);
}

void MaximizeEngine::learnCellSnapApp(const std::string& bid) {
    if (bid.empty() || cellSnapApps.count(bid) != 0) return;
    if (learnedCellSnapCount >= learnedCellSnapLimit || bid.size() > learnedCellSnapIdMax) {
        if (!cellSnapFullLogged) {
            cellSnapFullLogged = true;
            diag.log("cell-snap list full \u2014 not learning " +
                     logText(bid.substr(0, learnedCellSnapIdMax)));
        }
        return;
    }
    cellSnapApps.insert(bid);
    ++learnedCellSnapCount;
    // std::set iterates in ascending order, so the stored list is sorted.
    defaults.setStringArray("cellSnapApps",
                            std::vector<std::string>(cellSnapApps.begin(), cellSnapApps.end()));
    diag.log("learned cell-snap app: " + bid);
}

void MaximizeEngine::applyMaximize(const Element& window, const Rect& target, ManagedState& state,
                                   const std::string& bid, bool isCustomRestore, bool reassert) {
    const double now = clock.uptime();

    // A window written this often is fighting the engine: give it up before writing again.
    auto& stamps = state.reassertStamps;
    auto& run = state.reassertRun;
    if (!reassert) run.clear();
    const double keep =
        std::max(kOscillationMinHorizon, static_cast<double>(2 * oscillationLimit + 1) * interval);
    const auto old = [now, keep](double t) { return now - t > keep; };
    stamps.erase(std::remove_if(stamps.begin(), stamps.end(), old), stamps.end());
    run.erase(std::remove_if(run.begin(), run.end(), old), run.end());
    if (oscillates(stamps, run, now)) {
        state.disposition = Disposition::cannotFill;
        const Rect current = AX::frame(window).value_or(target);
        state.recordedSize = Size{current.width(), current.height()};
        probeCannotFill(window, current, "oscillation");
        return;
    }
    stamps.push_back(now);
    run.push_back(now);

    // Every write asks for the remembered best fit of its target, when there is one.
    Size writeSize{target.width(), target.height()};
    bool usedMemory = false;
    if (!bid.empty()) {
        const auto remembered = bestFitMemory.find(BestFitKey(bid, target));
        if (remembered != bestFitMemory.end()) {
            writeSize = Size{remembered->second.width(), remembered->second.height()};
            usedMemory = true;
        }
    }
    FrameApply apply;
    apply.window = window;
    apply.target = target;
    apply.state = &state;
    apply.bid = bid;
    apply.isCustomRestore = isCustomRestore;
    apply.usedMemory = usedMemory;
    apply.origin = Point{target.minX(), target.minY()};
    apply.writeW = writeSize.width;
    apply.writeH = writeSize.height;
    frameApplies.push_back(std::move(apply));
    if (!collectingFrameApplies) flushFrameApplies();
}

void MaximizeEngine::flushFrameApplies() {
    std::vector<FrameApply> applies;
    applies.swap(frameApplies);
    using Step = FrameApply::Step;
    const auto writing = [](const FrameApply& a) {
        return a.step == Step::firstWrite || a.step == Step::correction || a.step == Step::elsewhere;
    };
    for (;;) {
        // One batch per window system; in practice every window comes from the same one.
        std::vector<std::size_t> round;
        for (std::size_t i = 0; i < applies.size(); ++i) {
            if (writing(applies[i]) && applies[i].window.access) round.push_back(i);
        }
        if (round.empty()) break;
        WindowAccess* access = applies[round.front()].window.access;
        std::vector<FrameWrite> writes;
        std::vector<std::size_t> asked;
        for (std::size_t i : round) {
            const FrameApply& a = applies[i];
            if (a.window.access != access) continue;
            FrameWrite write{a.window, a.origin, std::nullopt};
            if (a.step != Step::elsewhere) write.size = Size{a.writeW, a.writeH};
            writes.push_back(write);
            asked.push_back(i);
        }
        const auto frames = access->applyFrames(writes);
        for (std::size_t k = 0; k < asked.size(); ++k) {
            advanceFrameApply(applies[asked[k]], k < frames.size() ? frames[k] : std::nullopt);
        }
    }
    for (FrameApply& a : applies) {
        if (a.step == Step::judge) judgeFrameApply(a);
    }
}

void MaximizeEngine::advanceFrameApply(FrameApply& a, const std::optional<Rect>& readBack) {
    using Step = FrameApply::Step;
    switch (a.step) {
        case Step::firstWrite:
            if (!readBack) {
                a.step = Step::dropped;
                return;
            }
            a.achieved = *readBack;
            break;
        case Step::correction:
            if (!readBack) {  // keep the last good reading
                afterCorrections(a);
                return;
            }
            ++a.iters;
            a.achieved = *readBack;
            break;
        case Step::elsewhere:
            if (readBack) {
                ++a.iters;
                a.achieved = *readBack;
            }
            a.step = Step::judge;
            return;
        default:
            return;
    }
    // A window that comes out larger than its target is asked for less, a few passes at most.
    if (!a.isCustomRestore && a.iters < kMaxCorrectionPasses) {
        const bool overW = a.achieved.width() > a.target.width() + kOvershootSlack;
        const bool overH = a.achieved.height() > a.target.height() + kOvershootSlack;
        if (overW || overH) {
            if (overW) a.writeW -= a.achieved.width() - a.target.width() + kOvershootSlack;
            if (overH) a.writeH -= a.achieved.height() - a.target.height() + kOvershootSlack;
            a.step = Step::correction;
            return;
        }
    }
    afterCorrections(a);
}

bool MaximizeEngine::landedElsewhere(const FrameApply& a) const {
    return std::abs(a.achieved.minX() - a.origin.x) > cellFitPosTol ||
           std::abs(a.achieved.minY() - a.origin.y) > cellFitPosTol;
}

void MaximizeEngine::afterCorrections(FrameApply& a) {
    // A window the manager put elsewhere is asked once more for the target's origin.
    a.step = landedElsewhere(a) ? FrameApply::Step::elsewhere : FrameApply::Step::judge;
}

void MaximizeEngine::judgeFrameApply(FrameApply& a) {
    const Element& window = a.window;
    const Rect& target = a.target;
    const Rect& achieved = a.achieved;
    const std::string& bid = a.bid;
    ManagedState& state = *a.state;
    const double now = clock.uptime();
    const bool elsewhere = landedElsewhere(a);
    if (!a.isCustomRestore && !bid.empty() && cellSnapApps.count(bid) == 0 &&
        sizesInCells(window, Size{a.writeW, a.writeH}, achieved)) {
        learnCellSnapApp(bid);
    }

    const char* tag = a.isCustomRestore ? "restore" : "apply";
    const std::string title = AX::string(window, "AXTitle").value_or("?");
    diag.log(std::string(tag) + " \"" + logText(title) + "\" target=" + rectStr(target) +
             " achieved=" + rectStr(achieved) + " \u0394w=" + fixed1(target.width() - achieved.width()) +
             " \u0394h=" + fixed1(target.height() - achieved.height()) + " iters=" + std::to_string(a.iters) +
             " mem=" + (a.usedMemory ? "true" : "false"));

    {
        std::lock_guard<std::mutex> guard(lock);
        ++_windowsMaximized;
    }

    state.expectedFrame = achieved;
    state.expectedFrameStamp = now;
    state.lastFrame = achieved;
    state.lastTargetFrame = target;
    state.bestFitFrame = achieved;

    if (!elsewhere && OstrelGeo::overlapFraction(achieved, target) >= overlapKeep) {
        state.disposition = Disposition::managed;
        state.resistCount = 0;
        return;
    }
    ++state.resistCount;
    if (state.resistCount < resistLimit) return;
    state.disposition = Disposition::cannotFill;
    state.recordedSize = Size{achieved.width(), achieved.height()};
    probeCannotFill(window, achieved, "resist");
}

void MaximizeEngine::rememberBestFit(const Rect& frame, const std::string& bid, const Rect& target) {
    if (bid.empty()) return;
    const BestFitKey key(bid, target);
    const auto known = bestFitMemory.find(key);
    // The memory keeps the largest frame seen for a target.
    if (known != bestFitMemory.end() && frame.area() <= known->second.area()) return;
    bestFitMemory[key] = frame;
}

}  // namespace ostrel
