// Any bytes as _NET_FRAME_EXTENTS or _GTK_FRAME_EXTENTS: only exactly four CARDINALs of a
// plausible border width decode.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "PropertyInput.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = fuzz::property(data, size, X11Props::atomCARDINAL);
    const auto extents = X11Props::frameExtents(p);
    if (!fuzz::isWordList(p, X11Props::atomCARDINAL) || p.bytes.size() != 16)
        fuzz::check(!extents, "extents that are not four CARDINALs are absent");
    if (!extents) return 0;
    for (double v : {extents->left, extents->right, extents->top, extents->bottom})
        fuzz::check(v >= 0 && v <= 4096, "an extent is a plausible border width");
    return 0;
}
