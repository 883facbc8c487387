// The window-attribute seam: everything the program reads from or writes to other
// applications' windows goes through one of these operations. Failures are absent values
// or false, never exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Rect.h"

namespace ostrel {

class WindowAccess;

// An opaque handle to an application or one of its windows. Two handles that name the same
// window compare equal and hash alike, whichever call produced them. The handle remembers
// the access interface it came from, so that attribute reads need only the element.
// Every realisation gives an application the element of its pid under `applicationBit`, which
// none of their window ids carries.
struct Element {
    WindowAccess* access = nullptr;
    std::uint64_t id = 0;

    static constexpr std::uint64_t applicationBit = std::uint64_t{1} << 63;
    static Element application(WindowAccess* access, std::int32_t pid) {
        return Element{access, applicationBit | static_cast<std::uint32_t>(pid)};
    }

    bool isValid() const { return access != nullptr; }
    bool isApplication() const { return (id & applicationBit) != 0; }
    // The pid of an application's element.
    std::int32_t applicationPid() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(id)); }
    friend bool operator==(const Element& a, const Element& b) {
        return a.access == b.access && a.id == b.id;
    }
};

// An untyped attribute value as the window system hands it over. Callers never force a
// value of one kind into another; AX does the typed reading.
using AttributeValue =
    std::variant<std::string, bool, std::int64_t, double, Point, Size, std::vector<Element>>;

// A frame asked of one window: its origin, and its size unless only a move is asked.
struct FrameWrite {
    Element window;
    Point origin;
    std::optional<Size> size;
};

// What a window is, as the program sorts windows: an ordinary application window, a dialog, a
// floating palette, or anything else (panels, desktops, menus, windows of no known kind).
enum class WindowKind { standard, dialog, floating, other };

// Everything a pass over the windows needs to know about one window, read in one call.
struct WindowFacts {
    WindowKind kind = WindowKind::other;
    std::string title;
    bool minimized = false;
    bool fullScreen = false;
    bool movable = false;    // its position can be set
    bool resizable = false;  // its size can be set
    std::optional<Rect> frame;
    std::optional<Size> resizeIncrement;  // applications that size in cells (terminals)
};

// How an attribute read becomes a fact, the same for every realisation that answers in
// attributes: a Boolean, or a number taken as one (false for a failed read or any other type);
// the kind from "AXRole" and "AXSubrole".
bool attributeFlag(const std::optional<AttributeValue>& value);
WindowKind windowKindFrom(const std::optional<std::string>& role, const std::optional<std::string>& subrole);

class WindowAccess {
public:
    virtual ~WindowAccess() = default;

    // The value of an attribute, or nothing when the window system reports any failure.
    virtual std::optional<AttributeValue> copyAttribute(const Element& element,
                                                        std::string_view attribute) = 0;
    // True when the write was accepted; the window may still choose another value.
    virtual bool setAttribute(const Element& element, std::string_view attribute,
                              const AttributeValue& value) = 0;
    // Puts each window at its frame and returns the frame each one reads afterwards, in the
    // order given (absent where it cannot be read). Writes to different windows may be under
    // way together: a realisation that waits for answers sends every request first and then
    // waits for all of them, each with its own deadline, so a window that never answers costs
    // the batch one request timeout however many windows are asked beside it. The default
    // carries the writes out one window after another: move, resize, move once more (so a
    // manager may take the first two as one request, and a window the resize shifted goes back).
    virtual std::vector<std::optional<Rect>> applyFrames(const std::vector<FrameWrite>& writes);
    // One window's facts in one call; nothing when the window is gone or cannot be read. The
    // default composes them from the attribute reads above; a realisation that holds the facts
    // together (a window cache, a compositor's report) answers from them directly.
    virtual std::optional<WindowFacts> readWindow(const Element& window);
    virtual bool isAttributeSettable(const Element& element, std::string_view attribute) = 0;
    // The application element for a process; its "AXWindows" attribute lists its windows.
    virtual Element applicationElement(std::int32_t pid) = 0;
    // The process that owns a window element, when known.
    virtual std::optional<std::int32_t> processID(const Element& element) = 0;
    // Upper bound for every later request, in seconds.
    virtual void setGlobalTimeout(float seconds) = 0;
};

}  // namespace ostrel

template <>
struct std::hash<ostrel::Element> {
    std::size_t operator()(const ostrel::Element& e) const noexcept {
        return std::hash<std::uint64_t>{}(e.id);
    }
};
