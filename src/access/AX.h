// Typed reading and writing of window attributes over WindowAccess. Every failure becomes an
// absent value, false or an empty list; a value of an unexpected type is never forced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Rect.h"
#include "platform/WindowAccess.h"

namespace ostrel::AX {

// The raw value; nothing on any failure or when the element has no access interface.
std::optional<AttributeValue> copyAttribute(const Element& element, std::string_view attribute);
// The value only when it is a string.
std::optional<std::string> string(const Element& element, std::string_view attribute);
// A Boolean, or a number read as one (non-zero is true); false on failure or any other type.
bool boolean(const Element& element, std::string_view attribute);
std::optional<Point> point(const Element& element, std::string_view attribute);
std::optional<Size> size(const Element& element, std::string_view attribute);
// "AXPosition" and "AXSize" together; absent when either fails (size unread when position does).
std::optional<Rect> frame(const Element& element);
// True when the write was accepted; the window may still settle on another value.
bool set(const Element& element, std::string_view attribute, Point value);
bool set(const Element& element, std::string_view attribute, Size value);
bool isSettable(const Element& element, std::string_view attribute);
// The application's "AXWindows" in the order it reports them; empty on failure or a wrong type.
std::vector<Element> windows(WindowAccess& access, std::int32_t pid);
// Bounds every later request to any application.
void setGlobalMessagingTimeout(WindowAccess& access, float seconds);
// Everything a pass needs about one window, in one read; nothing when it is gone or unreadable.
std::optional<WindowFacts> facts(const Element& window);
// The process that owns the element.
std::optional<std::int32_t> pid(const Element& element);

}  // namespace ostrel::AX
