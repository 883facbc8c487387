// Diagnosis of a window that refuses its size: its frame as the window system's stacking list
// sees it, compared with the frame the window reports, as one line of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Rect.h"
#include "platform/WindowList.h"

namespace ostrel::WindowProbe {

// The bounds of the on-screen layer-0 window of `pid` whose size is closest to axFrame's; on equal
// scores the front-most wins. Position plays no part. Nothing when no window of the process
// qualifies or the list cannot be had.
std::optional<Rect> groundTruthBounds(WindowList& windows, std::int32_t pid, const Rect& axFrame);

// "SPACE-OK ...", "SPACE-MISMATCH[...] ..." or the cg=none text, for the diagnostic log.
std::string spaceVerdict(WindowList& windows, const Rect& axFrame, std::int32_t pid, double tol = 4);

// A rectangle in the probe's form, "(x,y wxh)" in whole numbers.
std::string rectText(const Rect& r);

}  // namespace ostrel::WindowProbe
