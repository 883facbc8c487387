// Noting, classifying and telling X errors.
#include "platform/x11/XRequests.h"

#include <array>
#include <cstdio>
#include <utility>

namespace ostrel {

namespace {

constexpr std::uint8_t badWindow = 3, badDrawable = 9;
constexpr std::uint8_t getGeometryOpcode = 14;

// The core protocol's error names, by code.
constexpr std::array<const char*, 18> coreErrorNames = {
    "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
    "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
    "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};

}  // namespace

XRequests::XRequests(XConnection& connection, XErrorLog l) : conn(connection), log(std::move(l)) {}

// The same steps as XConnection::property, but takeProperty here goes through take(), so a failure
// reaches note() instead of being dropped.
PropertyValue XRequests::property(xcb_window_t window, xcb_atom_t prop, std::uint32_t maxWords) {
    if (!ok()) return {};
    auto cookie = requestProperty(window, prop, maxWords);
    waited();
    return takeProperty(cookie);
}

// Code and count are updated before the quiet case returns, so a BadWindow still raises
// errorCount() though no line is logged.
void XRequests::note(const xcb_generic_error_t& error) {
    lastCode.store(error.error_code, std::memory_order_relaxed);
    errors.fetch_add(1, std::memory_order_relaxed);
    if (meansWindowGone(error.error_code, error.major_code)) return;
    if (log) log(describe(error));
}

std::optional<std::uint8_t> XRequests::lastErrorCode() const {
    const int code = lastCode.load(std::memory_order_relaxed);
    // -1 means no error was noted yet; the int holds it beside all the 8-bit codes.
    if (code < 0) return std::nullopt;
    return static_cast<std::uint8_t>(code);
}

bool XRequests::meansWindowGone(std::uint8_t code, std::uint8_t majorOpcode) {
    // BadDrawable (9) counts only with GetGeometry (14); from another request it is logged.
    return code == badWindow || (code == badDrawable && majorOpcode == getGeometryOpcode);
}

std::string XRequests::describe(const xcb_generic_error_t& error) {
    // Codes past the table, 18 and up, are given as numbers, such as "error 130".
    const std::string name = error.error_code < coreErrorNames.size()
                                 ? coreErrorNames[error.error_code]
                                 : "error " + std::to_string(error.error_code);
    // The longest text is "0x", eight digits and the terminator, 11 bytes.
    char resource[16];
    std::snprintf(resource, sizeof resource, "0x%x", static_cast<unsigned>(error.resource_id));
    // full_sequence is the 32-bit number xcb keeps; the 16-bit one on the wire repeats after 65536
    // requests.
    return "X error " + name + " of request " + std::to_string(error.major_code) + "." +
           std::to_string(error.minor_code) + " on " + resource + " (sequence " +
           std::to_string(error.full_sequence) + ")";
}

}  // namespace ostrel
