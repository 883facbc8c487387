// Pure rectangle rules; every rectangle is read through its standardised edges.
#include "geometry/OstrelGeo.h"

#include <algorithm>
#include <cmath>

namespace ostrel::OstrelGeo {

// Computes rectangles, sizes and tolerant matches from the arguments alone, so calls need no
// order. Flipping mirrors about axisY: with axisY 900, a rectangle of height 100 at y 50 lands at
// y 750, and a second flip brings it back to 50.
Rect flip(const Rect& r, double axisY) { return {r.minX(), axisY - r.maxY(), r.width(), r.height()}; }

double overlapFraction(const Rect& a, const Rect& b) {
    const double base = b.width() * b.height();
    // Negated so that a NaN area also gives 0.
    if (!(base > 0)) return 0;
    return a.intersectionArea(b) / base;
}

bool approxEqual(const Rect& a, const Rect& b, double epsilon) {
    return std::fabs(a.minX() - b.minX()) <= epsilon && std::fabs(a.minY() - b.minY()) <= epsilon &&
           std::fabs(a.width() - b.width()) <= epsilon && std::fabs(a.height() - b.height()) <= epsilon;
}

std::vector<Rect> snapZones(const Rect& work) {
    const double x = work.minX();
    const double y = work.minY();
    const double w = work.width();
    const double h = work.height();
    const double hw = w * 0.5;
    const double hh = h * 0.5;
    const double t = w / 3;
    // For a work area 1200 wide at x 0, t is 400 and tt is 800: the right third starts at 800, the
    // right two thirds at 400.
    const double tt = (w + w) / 3;
    return {
        {x, y, hw, h},             // left half
        {x + hw, y, hw, h},        // right half
        {x, y, w, hh},             // top half
        {x, y + hh, w, hh},        // bottom half
        {x, y, hw, hh},            // top-left quarter
        {x + hw, y, hw, hh},       // top-right quarter
        {x, y + hh, hw, hh},       // bottom-left quarter
        {x + hw, y + hh, hw, hh},  // bottom-right quarter
        {x, y, t, h},              // left third
        {x + t, y, t, h},          // middle third
        {x + tt, y, t, h},         // right third
        {x, y, tt, h},             // left two thirds
        {x + t, y, tt, h},         // right two thirds
    };
}

// All four values must match the same zone. The whole work rectangle is not a zone, so a filling
// frame matches only if sizeTol spans the difference to one.
bool isAtSnapZone(const Rect& frame, const Rect& work, double posTol, double sizeTol) {
    for (const Rect& z : snapZones(work)) {
        if (std::fabs(frame.minX() - z.minX()) <= posTol && std::fabs(frame.minY() - z.minY()) <= posTol &&
            std::fabs(frame.width() - z.width()) <= sizeTol &&
            std::fabs(frame.height() - z.height()) <= sizeTol) {
            return true;
        }
    }
    return false;
}

// With posTol 2, gapMax 20 and a target from 0 to 1000, a right edge from 980 to 1002 passes.
bool isAcceptableCellFit(const Rect& frame, const Rect& target, double posTol, double gapMax) {
    return std::fabs(frame.minX() - target.minX()) <= posTol &&
           std::fabs(frame.minY() - target.minY()) <= posTol && frame.maxX() <= target.maxX() + posTol &&
           frame.maxY() <= target.maxY() + posTol && target.maxX() - frame.maxX() <= gapMax &&
           target.maxY() - frame.maxY() <= gapMax;
}

DisplayClass displayClass(double aspect, bool isBuiltIn, double visibleWidth, double physWidthMM) {
    // Shape is tested first, so 3440 by 1440 (about 2.39) is ultrawide even when built in.
    if (aspect >= 2.1) return DisplayClass::ultrawide;
    if (isBuiltIn) return DisplayClass::builtInSmall;
    // Either width is enough, so a physical width of 0 leaves the decision to the visible width.
    if (visibleWidth >= 2000 || physWidthMM >= 550) return DisplayClass::largeExternal;
    return DisplayClass::builtInSmall;
}

Size centerDefaultSize(bool sizeFixed, bool isFocus, Size natural, const Rect& vf, double utilityFillW,
                       double utilityFillH, double focusWidthCap, double focusMaxFraction,
                       double focusFillH) {
    // Wins over isFocus and is not limited to vf.
    if (sizeFixed) return natural;
    const double w = vf.width();
    const double h = vf.height();
    // With fraction 0.6 and cap 1400, a width of 2000 gives 1200, and 3000 gives 1400 instead of
    // 1800.
    const double focusWidth = std::min(focusMaxFraction * w, focusWidthCap);
    if (isFocus) return {focusWidth, focusFillH * h};
    return {utilityFillW * w, utilityFillH * h};
}

}  // namespace ostrel::OstrelGeo
