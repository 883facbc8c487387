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

void MaximizeEngine::applyMaximize(const Element& window, const Rect& target, ManagedState& state,
                                   const std::string& bid, bool isCustomRestore) {
    const double now = clock.uptime();

    // A window written this often is fighting the engine: give it up before writing again. The
    // stability gate lets a window that moves back after every write be written again only every
    // second tick, so the look-back spans that many such writes plus a tick; a five-second
    // look-back would never see enough of them and the fight would go on for ever.
    const double horizon =
        std::max(kOscillationMinHorizon, static_cast<double>(2 * oscillationLimit + 1) * interval);
    auto& stamps = state.reassertStamps;
    stamps.erase(
        std::remove_if(stamps.begin(), stamps.end(), [now, horizon](double t) { return now - t > horizon; }),
        stamps.end());
    if (static_cast<std::int64_t>(stamps.size()) >= oscillationLimit) {
        state.disposition = Disposition::cannotFill;
        const Rect current = AX::frame(window).value_or(target);
        state.recordedSize = Size{current.width(), current.height()};
        probeCannotFill(window, current, "oscillation");
        return;
    }
    stamps.push_back(now);

    // A custom placement is written as it is; a maximize target asks for the remembered best fit.
    Size writeSize{target.width(), target.height()};
    bool usedMemory = false;
    if (!isCustomRestore && !bid.empty()) {
        const auto remembered = bestFitMemory.find(BestFitKey(bid, target));
        if (remembered != bestFitMemory.end()) {
            writeSize = Size{remembered->second.width(), remembered->second.height()};
            usedMemory = true;
        }
    }
    const Point origin{target.minX(), target.minY()};
    AX::set(window, "AXPosition", origin);
    AX::set(window, "AXSize", writeSize);
    AX::set(window, "AXPosition", origin);

    const auto readBack = AX::frame(window);
    if (!readBack) return;
    Rect achieved = *readBack;

    int iters = 0;
    const char* tag = "restore";
    if (!isCustomRestore) {
        tag = "apply";
        double writeW = writeSize.width;
        double writeH = writeSize.height;
        while (iters < kMaxCorrectionPasses) {
            const bool overW = achieved.width() > target.width() + kOvershootSlack;
            const bool overH = achieved.height() > target.height() + kOvershootSlack;
            if (!overW && !overH) break;
            if (overW) writeW -= achieved.width() - target.width() + kOvershootSlack;
            if (overH) writeH -= achieved.height() - target.height() + kOvershootSlack;
            AX::set(window, "AXSize", Size{writeW, writeH});
            AX::set(window, "AXPosition", origin);
            const auto again = AX::frame(window);
            if (!again) break;  // keep the last good reading
            ++iters;
            achieved = *again;
        }
        const bool sizesInSteps = iters > 0 || std::abs(achieved.width() - writeW) > bestFitEpsilon ||
                                  std::abs(achieved.height() - writeH) > bestFitEpsilon;
        if (!bid.empty() && sizesInSteps && cellSnapApps.insert(bid).second) {
            // std::set iterates in ascending order, so the stored list is sorted.
            defaults.setStringArray("cellSnapApps",
                                    std::vector<std::string>(cellSnapApps.begin(), cellSnapApps.end()));
            diag.log("learned cell-snap app: " + bid);
        }
    }

    const std::string title = AX::string(window, "AXTitle").value_or("?");
    diag.log(std::string(tag) + " \"" + logText(title) + "\" target=" + rectStr(target) +
             " achieved=" + rectStr(achieved) + " \u0394w=" + fixed1(target.width() - achieved.width()) +
             " \u0394h=" + fixed1(target.height() - achieved.height()) + " iters=" + std::to_string(iters) +
             " mem=" + (usedMemory ? "true" : "false"));

    {
        std::lock_guard<std::mutex> guard(lock);
        ++_windowsMaximized;
    }

    state.expectedFrame = achieved;
    state.expectedFrameStamp = now;
    state.lastFrame = achieved;
    state.lastTargetFrame = target;
    state.bestFitFrame = achieved;

    if (OstrelGeo::overlapFraction(achieved, target) >= overlapKeep) {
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
