// The frame writer's rounds: first write, corrections of an overshoot, the origin asked once more,
// and the outcome of each write.
#include "engine/FrameWriter.h"

#include <algorithm>
#include <cmath>

#include "engine/EngineTuning.h"
#include "geometry/OstrelGeo.h"

namespace ostrel {

FrameWriter::FrameWriter(const EngineTuning& tuning) : tuning(tuning) {}

void FrameWriter::add(const Request& request, Done done) {
    Apply apply;
    apply.origin = Point{request.target.minX(), request.target.minY()};
    apply.writeW = request.writeSize.width;
    apply.writeH = request.writeSize.height;
    apply.request = request;
    apply.done = std::move(done);
    applies.push_back(std::move(apply));
}

bool FrameWriter::writes(const Element& window) const {
    return std::any_of(applies.begin(), applies.end(),
                       [&](const Apply& a) { return a.request.window == window; });
}

bool FrameWriter::writeRound() {
    const auto writing = [](const Apply& a) {
        return (a.step == Step::firstWrite || a.step == Step::correction || a.step == Step::elsewhere) &&
               a.request.window.access;
    };
    const auto first = std::find_if(applies.begin(), applies.end(), writing);
    if (first == applies.end()) return false;
    // One batch per window system; in practice every window comes from the same one.
    WindowAccess* access = first->request.window.access;
    std::vector<FrameWrite> writes;
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < applies.size(); ++i) {
        const Apply& a = applies[i];
        if (!writing(a) || a.request.window.access != access) continue;
        FrameWrite write{a.request.window, a.origin, std::nullopt};
        if (a.step != Step::elsewhere) write.size = Size{a.writeW, a.writeH};
        writes.push_back(write);
        asked.push_back(i);
    }
    const auto frames = access->applyFrames(writes);
    for (std::size_t k = 0; k < asked.size(); ++k) {
        advance(applies[asked[k]], k < frames.size() ? frames[k] : std::nullopt);
    }
    return true;
}

void FrameWriter::finish() {
    std::vector<Apply> done;
    done.swap(applies);
    for (Apply& a : done) {
        Result result;
        result.achieved = a.achieved;
        result.written = Size{a.writeW, a.writeH};
        result.iters = a.iters;
        if (a.step == Step::judge) {
            result.sizedInCells = sizedInCells(a);
            result.outcome = !landedElsewhere(a) && OstrelGeo::overlapFraction(
                                                        a.achieved, a.request.target) >= tuning.overlapKeep
                                 ? FrameOutcome::held
                                 : FrameOutcome::refused;
        }
        if (a.done) a.done(result);
    }
}

void FrameWriter::runToEnd() {
    while (writeRound()) {}
    finish();
}

void FrameWriter::advance(Apply& a, const std::optional<Rect>& readBack) {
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
    const Rect& target = a.request.target;
    const double slack = tuning.overshootSlack;
    if (a.request.correctsOvershoot && a.iters < tuning.maxCorrectionPasses) {
        const bool overW = a.achieved.width() > target.width() + slack;
        const bool overH = a.achieved.height() > target.height() + slack;
        if (overW || overH) {
            if (overW) a.writeW -= a.achieved.width() - target.width() + slack;
            if (overH) a.writeH -= a.achieved.height() - target.height() + slack;
            a.step = Step::correction;
            return;
        }
    }
    afterCorrections(a);
}

bool FrameWriter::landedElsewhere(const Apply& a) const {
    return std::abs(a.achieved.minX() - a.origin.x) > tuning.cellFitPosTol ||
           std::abs(a.achieved.minY() - a.origin.y) > tuning.cellFitPosTol;
}

void FrameWriter::afterCorrections(Apply& a) const {
    // A window the manager put elsewhere is asked once more for the target's origin.
    a.step = landedElsewhere(a) ? Step::elsewhere : Step::judge;
}

bool FrameWriter::sizedInCells(const Apply& a) const {
    const double shortW = a.writeW - a.achieved.width();
    const double shortH = a.writeH - a.achieved.height();
    if (shortW <= tuning.bestFitEpsilon && shortH <= tuning.bestFitEpsilon)
        return false;  // nothing to explain
    const auto& increment = a.request.resizeIncrement;
    if (!increment || !(increment->width > 1 || increment->height > 1)) return false;
    // Within one step (none where the window does not step) plus the frame's border, and never
    // larger than asked: a window held back further by its maximum size refuses, it does not snap.
    const auto withinStep = [this](double shortfall, double step) {
        return shortfall >= -tuning.overshootSlack &&
               shortfall < (step > 1 ? step : 0) + tuning.bestFitEpsilon;
    };
    return withinStep(shortW, increment->width) && withinStep(shortH, increment->height);
}

}  // namespace ostrel
