// The default realisations of the composite operations, built from the attribute reads and
// writes, for window systems that answer each of those at once.
#include "platform/WindowAccess.h"

namespace ostrel {

namespace {

// A failed read and a value of another type both come back as nothing. No conversion is tried, so
// the caller must name the exact alternative of AttributeValue that it expects.
template <typename T>
std::optional<T> readAs(WindowAccess& access, const Element& window, std::string_view attribute) {
    const auto value = access.copyAttribute(window, attribute);
    if (!value) return std::nullopt;
    if (const T* typed = std::get_if<T>(&*value)) return *typed;
    return std::nullopt;
}

// A Boolean, or a number read as one; false on failure or any other type.
bool readFlag(WindowAccess& access, const Element& window, std::string_view attribute) {
    const auto value = access.copyAttribute(window, attribute);
    if (!value) return false;
    if (const bool* b = std::get_if<bool>(&*value)) return *b;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
    if (const double* d = std::get_if<double>(&*value)) return *d != 0;
    return false;
}

// An absent role compares unequal to the text, so it gives other, as does a missing subrole or one
// not listed here.
WindowKind kindFrom(const std::optional<std::string>& role, const std::optional<std::string>& subrole) {
    if (role != "AXWindow" || !subrole) return WindowKind::other;
    if (*subrole == "AXStandardWindow") return WindowKind::standard;
    if (*subrole == "AXDialog") return WindowKind::dialog;
    if (*subrole == "AXFloatingWindow") return WindowKind::floating;
    return WindowKind::other;
}

}  // namespace

// Each fact comes from its own call, so a window that changes midway can yield facts from
// different moments.
std::optional<WindowFacts> WindowAccess::readWindow(const Element& window) {
    const auto position = readAs<Point>(*this, window, "AXPosition");
    const auto role = readAs<std::string>(*this, window, "AXRole");
    // Either value is enough to count the window as readable. With a role but no position the
    // facts carry no frame; with a position but no role the kind is other.
    if (!role && !position) return std::nullopt;
    WindowFacts facts;
    facts.kind = kindFrom(role, readAs<std::string>(*this, window, "AXSubrole"));
    facts.title = readAs<std::string>(*this, window, "AXTitle").value_or("");
    facts.minimized = readFlag(*this, window, "AXMinimized");
    facts.fullScreen = readFlag(*this, window, "AXFullScreen");
    facts.movable = isAttributeSettable(window, "AXPosition");
    facts.resizable = isAttributeSettable(window, "AXSize");
    // The frame needs both halves. If either is missing it stays absent, so callers can tell an
    // unreadable frame from an empty rectangle.
    if (position) {
        if (const auto size = readAs<Size>(*this, window, "AXSize")) facts.frame = Rect{*position, *size};
    }
    facts.resizeIncrement = readAs<Size>(*this, window, "AXResizeIncrement");
    return facts;
}

// The result has one entry per write at the same index, so callers can pair the two lists by
// position.
std::vector<std::optional<Rect>> WindowAccess::applyFrames(const std::vector<FrameWrite>& writes) {
    std::vector<std::optional<Rect>> frames;
    frames.reserve(writes.size());
    for (const FrameWrite& write : writes) {
        // The results of the writes are not checked; what the window reads afterwards is the only
        // report of what took effect.
        setAttribute(write.window, "AXPosition", write.origin);
        if (write.size) {
            setAttribute(write.window, "AXSize", *write.size);
            setAttribute(write.window, "AXPosition", write.origin);
        }
        const auto position = copyAttribute(write.window, "AXPosition");
        const auto size = copyAttribute(write.window, "AXSize");
        // These pointers look into the two optionals above, which must therefore stay named locals
        // until the frame is built.
        const Point* p = position ? std::get_if<Point>(&*position) : nullptr;
        const Size* s = size ? std::get_if<Size>(&*size) : nullptr;
        // Both branches append, which keeps the indexes aligned: of three windows with the second
        // unreadable, the result is a frame, nothing, a frame.
        if (p && s)
            frames.push_back(Rect{*p, *s});
        else
            frames.push_back(std::nullopt);
    }
    return frames;
}

}  // namespace ostrel
