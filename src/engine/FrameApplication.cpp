// Frame requests: the oscillation guard before a write, the remembered best fit a write asks for,
// and the judgement of what the frame writer reports: cell sizing learned, the write logged and
// counted, the window's state updated and, after too many refusals, the window given up.
#include <algorithm>
#include <string>
#include <vector>

#include "access/AX.h"
#include "access/WindowProbe.h"
#include "diagnostics/DiagnosticLog.h"
#include "engine/LogText.h"
#include "engine/MaximizeEngine.h"
#include "platform/Clock.h"

namespace ostrel {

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
    const double runHorizon = static_cast<double>(2 * tuning.oscillationLimit + 1) * tuning.interval;
    return within(recent, tuning.oscillationMinHorizon) >= tuning.oscillationLimit ||
           within(run, std::max(tuning.oscillationMinHorizon, runHorizon)) >= tuning.oscillationLimit;
}

void MaximizeEngine::applyMaximize(const Evaluation& e, const Rect& target, ManagedState& state, WriteAim aim,
                                   WriteCause cause) {
    const double now = clock.uptime();

    // A window written this often is fighting the engine: give it up before writing again.
    auto& stamps = state.reassertStamps;
    auto& run = state.reassertRun;
    if (cause == WriteCause::decision) run.clear();
    const double keep = std::max(tuning.oscillationMinHorizon,
                                 static_cast<double>(2 * tuning.oscillationLimit + 1) * tuning.interval);
    const auto old = [now, keep](double t) { return now - t > keep; };
    stamps.erase(std::remove_if(stamps.begin(), stamps.end(), old), stamps.end());
    run.erase(std::remove_if(run.begin(), run.end(), old), run.end());
    if (oscillates(stamps, run, now)) {
        state.disposition = Disposition::cannotFill;
        state.recordedSize = Size{e.frame.width(), e.frame.height()};
        probeCannotFill(e.window, e.frame, "oscillation");
        return;
    }
    stamps.push_back(now);
    run.push_back(now);

    // Every write asks for the remembered best fit of its target, when there is one.
    Size writeSize{target.width(), target.height()};
    bool usedMemory = false;
    if (!e.bid.empty()) {
        const auto remembered = bestFitMemory.find(BestFitKey(e.bid, target));
        if (remembered != bestFitMemory.end()) {
            writeSize = Size{remembered->second.width(), remembered->second.height()};
            usedMemory = true;
        }
    }
    FrameWriter::Request request{e.window, target, writeSize, aim == WriteAim::target,
                                 e.facts.resizeIncrement};
    // The record stays alive until the writer reports, whatever happens to the state table.
    const auto found = states.find(WindowKey(e.window));
    std::shared_ptr<ManagedState> held =
        found != states.end() && found->second.get() == &state ? found->second : nullptr;
    auto done = [this, window = e.window, bid = e.bid, title = e.facts.title, target, aim, usedMemory, held,
                 statePtr = &state](const FrameWriter::Result& result) {
        judgeWrite(result, window, bid, title, target, aim, usedMemory, held ? *held : *statePtr);
    };
    if (walking) {
        walking->writer.add(request, std::move(done));
        // Only a write to the maximize target of a window that steps its size can teach that
        // the application sizes in cells.
        const auto& step = e.facts.resizeIncrement;
        if (!e.bid.empty() && aim == WriteAim::target && step && (step->width > 1 || step->height > 1))
            walking->bidsInBatch.insert(e.bid);
        return;
    }
    FrameWriter immediate(tuning);
    immediate.add(request, std::move(done));
    immediate.runToEnd();
}

void MaximizeEngine::judgeWrite(const FrameWriter::Result& result, const Element& window,
                                const std::string& bid, const std::string& title, const Rect& target,
                                WriteAim aim, bool usedMemory, ManagedState& state) {
    if (result.outcome == FrameOutcome::gone) return;  // closed meanwhile: nothing to learn
    const Rect& achieved = result.achieved;
    if (aim == WriteAim::target && !bid.empty() && !cellSnap.contains(bid) && result.sizedInCells) {
        cellSnap.learn(bid);
    }

    const char* tag = aim == WriteAim::placement ? "restore" : "apply";
    diag.log(std::string(tag) + " " + LogText::windowName(title) + " target=" + LogText::rect(target) +
             " achieved=" + LogText::rect(achieved) +
             " \u0394w=" + LogText::fixed1(target.width() - achieved.width()) +
             " \u0394h=" + LogText::fixed1(target.height() - achieved.height()) +
             " iters=" + std::to_string(result.iters) + " mem=" + (usedMemory ? "true" : "false"));
    windowsMaximized.fetch_add(1);

    state.expectedFrame = achieved;
    state.expectedFrameStamp = clock.uptime();
    state.lastFrame = achieved;
    state.lastTargetFrame = target;
    state.bestFitFrame = achieved;

    if (result.outcome == FrameOutcome::held) {
        state.disposition = Disposition::managed;
        state.resistCount = 0;
        return;
    }
    ++state.resistCount;
    if (state.resistCount < tuning.resistLimit) return;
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

void MaximizeEngine::probeCannotFill(const Element& window, const Rect& axRead, const std::string& reason) {
    // Read now, as the window stands when it is given up; "?" where its title cannot be read.
    const std::int32_t pid = AX::pid(window).value_or(0);
    const std::string title = AX::string(window, "AXTitle").value_or("?");
    diag.log("PROBE cannot-fill[" + reason + "] " + LogText::windowName(title) + " " +
             WindowProbe::spaceVerdict(windowList, axRead, pid));
}

}  // namespace ostrel
