// The sequential realisation of a batch of frame writes, for window systems that answer at once.
#include "platform/WindowAccess.h"

namespace ostrel {

std::vector<std::optional<Rect>> WindowAccess::applyFrames(const std::vector<FrameWrite>& writes) {
    std::vector<std::optional<Rect>> frames;
    frames.reserve(writes.size());
    for (const FrameWrite& write : writes) {
        setAttribute(write.window, "AXPosition", write.origin);
        if (write.size) {
            setAttribute(write.window, "AXSize", *write.size);
            setAttribute(write.window, "AXPosition", write.origin);
        }
        const auto position = copyAttribute(write.window, "AXPosition");
        const auto size = copyAttribute(write.window, "AXSize");
        const Point* p = position ? std::get_if<Point>(&*position) : nullptr;
        const Size* s = size ? std::get_if<Size>(&*size) : nullptr;
        if (p && s)
            frames.push_back(Rect{*p, *s});
        else
            frames.push_back(std::nullopt);
    }
    return frames;
}

}  // namespace ostrel
