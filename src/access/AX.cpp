// Typed attribute access: type checks come before any conversion.
#include "access/AX.h"

#include <variant>

namespace ostrel::AX {

namespace {

// Reads funnel through copyAttribute and writes through setValue; both test the element before
// following its access pointer, so an invalid element ends as an absent value or false. This
// template then narrows a read to one exact type, which the string, point and size readers share.
template <typename T>
std::optional<T> typed(const Element& element, std::string_view attribute) {
    auto value = copyAttribute(element, attribute);
    if (!value) return std::nullopt;
    // No conversion takes place: an integer asked for as a string yields nothing. The result is
    // copied out because the variant is local.
    if (const T* v = std::get_if<T>(&*value)) return *v;
    return std::nullopt;
}

bool setValue(const Element& element, std::string_view attribute, const AttributeValue& value) {
    if (!element.isValid()) return false;
    return element.access->setAttribute(element, attribute, value);
}

}  // namespace

std::optional<AttributeValue> copyAttribute(const Element& element, std::string_view attribute) {
    if (!element.isValid()) return std::nullopt;
    return element.access->copyAttribute(element, attribute);
}

std::optional<std::string> string(const Element& element, std::string_view attribute) {
    return typed<std::string>(element, attribute);
}

bool boolean(const Element& element, std::string_view attribute) {
    // Does not use the typed reader, since three stored types are acceptable and each needs its
    // own test.
    auto value = copyAttribute(element, attribute);
    if (!value) return false;
    if (const bool* b = std::get_if<bool>(&*value)) return *b;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
    // Any non-zero fraction counts, so 0.5 is true, while 0.0 and -0.0 are false.
    if (const double* d = std::get_if<double>(&*value)) return *d != 0;
    return false;
}

std::optional<Point> point(const Element& element, std::string_view attribute) {
    return typed<Point>(element, attribute);
}

std::optional<Size> size(const Element& element, std::string_view attribute) {
    return typed<Size>(element, attribute);
}

// Position and size are two separate requests, so nothing here makes them one snapshot if the
// window changes in between.
std::optional<Rect> frame(const Element& element) {
    auto origin = point(element, "AXPosition");
    if (!origin) return std::nullopt;
    auto extent = size(element, "AXSize");
    if (!extent) return std::nullopt;
    return Rect(*origin, *extent);
}

bool set(const Element& element, std::string_view attribute, Point value) {
    return setValue(element, attribute, AttributeValue(value));
}

bool set(const Element& element, std::string_view attribute, Size value) {
    return setValue(element, attribute, AttributeValue(value));
}

bool isSettable(const Element& element, std::string_view attribute) {
    if (!element.isValid()) return false;
    return element.access->isAttributeSettable(element, attribute);
}

// Asks the given interface directly, as there is no element yet whose own access pointer could be
// used.
std::vector<Element> windows(WindowAccess& access, std::int32_t pid) {
    auto value = access.copyAttribute(access.applicationElement(pid), "AXWindows");
    if (!value) return {};
    // The list is moved out of the local variant, which is not used again, to avoid copying every
    // element.
    if (auto* list = std::get_if<std::vector<Element>>(&*value)) return std::move(*list);
    return {};
}

void setGlobalMessagingTimeout(WindowAccess& access, float seconds) { access.setGlobalTimeout(seconds); }

// The element carries its own access interface, so validity has to be settled before the call.
std::optional<WindowFacts> facts(const Element& window) {
    if (!window.isValid()) return std::nullopt;
    return window.access->readWindow(window);
}

std::optional<std::int32_t> pid(const Element& element) {
    if (!element.isValid()) return std::nullopt;
    return element.access->processID(element);
}

}  // namespace ostrel::AX
