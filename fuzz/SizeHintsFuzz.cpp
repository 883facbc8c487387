// Any bytes as WM_NORMAL_HINTS: only a format-32 WM_SIZE_HINTS of at least 15 words decodes,
// and every size it yields is positive and within the X coordinate limit.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "PropertyInput.h"

using namespace ostrel;

namespace {

// A size that is not set passes, because each hint is optional on its own; both ends of the range,
// 1 and 32767, are accepted.
void checkSize(const std::optional<Size>& s) {
    if (!s) return;
    fuzz::check(s->width >= 1 && s->width <= 32767 && s->height >= 1 && s->height <= 32767,
                "a size hint is positive and within the coordinate limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = fuzz::property(data, size, X11Props::atomWM_SIZE_HINTS);
    const auto hints = X11Props::sizeHints(p);
    // Fifteen words are 60 bytes, so 60 passes while 56 is too short and 61 is not a whole number
    // of words.
    const bool wellFormed = fuzz::isWordList(p, X11Props::atomWM_SIZE_HINTS) && p.bytes.size() >= 15 * 4;
    fuzz::check(hints.has_value() == wellFormed, "size hints decode exactly when well formed");
    if (!hints) return 0;
    checkSize(hints->minSize);
    checkSize(hints->maxSize);
    checkSize(hints->increment);
    checkSize(hints->baseSize);
    // Eighteen words are 72 bytes, so values of 60, 64 or 68 bytes still decode but must leave
    // both fields unset.
    if (p.bytes.size() < 18 * 4)
        fuzz::check(!hints->baseSize && !hints->gravity, "old-style hints carry no base size or gravity");
    if (hints->gravity) fuzz::check(*hints->gravity <= 10, "gravity is one of the eleven defined");
    // Checked in one direction only; presence is tested before the two sizes are dereferenced.
    if (X11Props::fixesSize(*hints))
        fuzz::check(hints->minSize && hints->maxSize && *hints->minSize == *hints->maxSize,
                    "a fixed size has equal minimum and maximum");
    return 0;
}
