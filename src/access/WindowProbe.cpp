// Matching a window in the on-screen window list and classifying how its two frames differ.
#include "access/WindowProbe.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace ostrel::WindowProbe {

namespace {

// Rounded half away from zero and written as a plain integer; a value that rounds to zero is "0",
// never "-0".
std::string roundedDifference(double d) {
    double r = std::round(d);
    if (r == 0) r = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", r);
    return buffer;
}

}  // namespace

std::string rectText(const Rect& r) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "(%.0f,%.0f %.0fx%.0f)", r.minX(), r.minY(), r.width(), r.height());
    return buffer;
}

std::optional<Rect> groundTruthBounds(WindowList& windows, std::int32_t pid, const Rect& axFrame) {
    auto list = windows.onScreenWindows();
    if (!list) return std::nullopt;
    double bestScore = DBL_MAX;
    std::optional<Rect> candidate;
    for (const OnScreenWindow& entry : *list) {
        if (!entry.ownerPID || *entry.ownerPID != pid) continue;
        if (entry.layer && *entry.layer != 0) continue;  // panels, docks and the like
        if (!entry.bounds) continue;
        const Rect& b = *entry.bounds;
        const double score =
            std::fabs(b.width() - axFrame.width()) + std::fabs(b.height() - axFrame.height());
        if (score < bestScore) {  // strict: on a tie the entry nearer the front stays
            bestScore = score;
            candidate = b;
        }
    }
    return candidate;
}

std::string spaceVerdict(WindowList& windows, const Rect& axFrame, std::int32_t pid, double tol) {
    const auto cg = groundTruthBounds(windows, pid, axFrame);
    if (!cg) {
        return "ax=" + rectText(axFrame) +
               " cg=none — no CG ground-truth window matched (can't classify space)";
    }
    const double dx = axFrame.minX() - cg->minX();
    const double dy = axFrame.minY() - cg->minY();
    const double dw = axFrame.width() - cg->width();
    const double dh = axFrame.height() - cg->height();
    const bool xOk = std::fabs(dx) <= tol;
    const bool yOk = std::fabs(dy) <= tol;
    const bool wOk = std::fabs(dw) <= tol;
    const bool hOk = std::fabs(dh) <= tol;
    if (xOk && yOk && wOk && hOk) {
        return "SPACE-OK ax=" + rectText(axFrame) + " cg=" + rectText(*cg) +
               " — globalTopLeft confirmed; genuine cannot-fill (app refused resize)";
    }
    const char* kind = (xOk && wOk && hOk)
                           ? "Y-FLIP/per-screen (likely non-globalTopLeft on a secondary display)"
                           : "POSITION-OFFSET";
    return std::string("SPACE-MISMATCH[") + kind + "] ax=" + rectText(axFrame) + " cg=" + rectText(*cg) +
           " \u0394=(" + roundedDifference(dx) + "," + roundedDifference(dy) + " " + roundedDifference(dw) +
           "x" + roundedDifference(dh) + ")";
}

}  // namespace ostrel::WindowProbe
