// Any bytes as the one-word and list properties (_NET_WM_PID, WM_STATE, _NET_WORKAREA and any
// CARDINAL list): a pid is a real process number, a work area a non-empty rectangle within the
// coordinate limit, whichever desktop is asked for.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "FuzzCheck.h"
#include "PropertyInput.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = fuzz::property(data, size, X11Props::atomCARDINAL);
    const bool wordList = fuzz::isWordList(p, X11Props::atomCARDINAL);

    const auto list = X11Props::words(p, X11Props::atomCARDINAL);
    fuzz::check(list.has_value() == wordList, "a word list decodes exactly when well formed");
    if (list) fuzz::check(list->size() * 4 == p.bytes.size(), "a word list has one item per four bytes");

    const auto pid = X11Props::processId(p);
    const bool plausiblePid = list && !list->empty() && (*list)[0] >= 1 && (*list)[0] <= 0x7FFFFFFFu;
    fuzz::check(pid.has_value() == plausiblePid, "a pid exactly for a positive process number");
    if (pid) fuzz::check(static_cast<std::uint32_t>(*pid) == (*list)[0], "a pid is the stored number");

    constexpr std::uint32_t wmStateAtom = 200;  // any interned number below 255
    const auto state = X11Props::wmState(p, wmStateAtom);
    if (p.type != wmStateAtom) fuzz::check(!state, "WM_STATE of another type is absent");

    for (std::uint32_t desktop : {0u, 1u, 7u, std::numeric_limits<std::uint32_t>::max()}) {
        const auto area = X11Props::workArea(p, desktop);
        if (!area) continue;
        fuzz::check(area->width() >= 1 && area->height() >= 1, "a work area is not empty");
        fuzz::check(area->minX() >= -32767 && area->maxX() <= 2 * 32767 && area->minY() >= -32767 &&
                        area->maxY() <= 2 * 32767,
                    "a work area is within the coordinate limit");
    }
    return 0;
}
