// Pure rectangle rules: coordinate flip, overlap, near-equality, snap zones, cell fit, display
// class and the default size of a centred window. Stateless; safe from any thread.
#pragma once

#include <vector>

#include "core/Rect.h"
#include "geometry/DisplayClass.h"

namespace ostrel::OstrelGeo {

// Converts between display space (y up) and accessibility space (y down); its own inverse.
Rect flip(const Rect& r, double axisY);

// Share of b's area that a covers, in 0...1; 0 when b has no area.
double overlapFraction(const Rect& a, const Rect& b);

// Origin and size each within epsilon (inclusive); far edges are not compared.
bool approxEqual(const Rect& a, const Rect& b, double epsilon);

// The 13 zones of a work rectangle: halves, quarters, thirds and two-thirds, in a fixed order.
std::vector<Rect> snapZones(const Rect& work);

// True when the frame is within posTol of a zone's origin and sizeTol of its size.
bool isAtSnapZone(const Rect& frame, const Rect& work, double posTol, double sizeTol);

// True for a window that starts at the target's origin, overshoots the far edges by at most
// posTol and falls short of them by at most gapMax (a window sized in character cells).
bool isAcceptableCellFit(const Rect& frame, const Rect& target, double posTol, double gapMax);

DisplayClass displayClass(double aspect, bool isBuiltIn, double visibleWidth, double physWidthMM);

// Size of a window to be centred near the top of the visible frame vf.
Size centerDefaultSize(bool sizeFixed, bool isFocus, Size natural, const Rect& vf, double utilityFillW,
                       double utilityFillH, double focusWidthCap, double focusMaxFraction, double focusFillH);

}  // namespace ostrel::OstrelGeo
