// Pure decoders for X window properties. Any client may store any bytes under any property, so
// every decoder checks type, format and length first and reads a malformed value as absent;
// none of them reads past the bytes it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Rect.h"

namespace ostrel::X11Props {

// Predefined atoms of the core protocol (fixed numbers, never interned).
inline constexpr std::uint32_t atomATOM = 4;
inline constexpr std::uint32_t atomCARDINAL = 6;
inline constexpr std::uint32_t atomSTRING = 31;
inline constexpr std::uint32_t atomWINDOW = 33;
inline constexpr std::uint32_t atomWM_SIZE_HINTS = 41;

// A property value as GetProperty hands it over. `type` is 0 when the property does not exist.
struct RawProperty {
    std::uint32_t type = 0;
    std::uint8_t format = 0;
    std::span<const std::uint8_t> bytes;
};

// Every 32-bit item of a format-32 property of the given type (ATOM, CARDINAL, WINDOW...).
std::optional<std::vector<std::uint32_t>> words(const RawProperty& p, std::uint32_t type);
// The first item of such a property; absent when there is none.
std::optional<std::uint32_t> firstWord(const RawProperty& p, std::uint32_t type);

// Left, right, top, bottom, as _NET_FRAME_EXTENTS and _GTK_FRAME_EXTENTS store them.
struct FrameExtents {
    double left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};
// Exactly four CARDINALs, none larger than a plausible border (4096).
std::optional<FrameExtents> frameExtents(const RawProperty& p);

// WM_NORMAL_HINTS. A field is present only when its flag is set and its values are positive and
// below the X coordinate limit.
struct SizeHints {
    std::optional<Size> minSize;
    std::optional<Size> maxSize;
    std::optional<Size> increment;
    std::optional<Size> baseSize;
    std::optional<std::uint32_t> gravity;
};
std::optional<SizeHints> sizeHints(const RawProperty& p);
// Minimum and maximum both given and equal: the window has one size only.
bool fixesSize(const SizeHints& hints);

// A reserved screen edge, in root coordinates, with the range along the edge it covers
// (inclusive start and end, as _NET_WM_STRUT_PARTIAL stores them).
struct Strut {
    double left = 0, right = 0, top = 0, bottom = 0;
    double leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    double topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
    friend bool operator==(const Strut&, const Strut&) = default;
};
// _NET_WM_STRUT_PARTIAL: twelve CARDINALs.
std::optional<Strut> strutPartial(const RawProperty& p);
// _NET_WM_STRUT: four CARDINALs; each edge covers the whole of its side (up to `rootSize`).
std::optional<Strut> strut(const RawProperty& p, Size rootSize);
// Some edge of the strut is above zero.
bool reservesSpace(const std::optional<Strut>& s);

// Text stored as UTF8_STRING; absent unless it is valid UTF-8. Ends at the first NUL.
std::optional<std::string> utf8Text(const RawProperty& p, std::uint32_t utf8StringAtom);
// WM_NAME-style text: STRING (Latin-1, converted to UTF-8), UTF8_STRING (valid only), or
// COMPOUND_TEXT when it is plain ASCII.
std::optional<std::string> legacyText(const RawProperty& p, std::uint32_t utf8StringAtom,
                                      std::uint32_t compoundTextAtom);
bool isValidUtf8(std::string_view text);

// WM_CLASS: instance and class, two NUL-terminated STRINGs (a missing final NUL is tolerated).
struct WmClass {
    std::string instance;
    std::string className;
};
std::optional<WmClass> wmClass(const RawProperty& p);

// The state word of WM_STATE (1 normal, 3 iconic, 0 withdrawn). The icon-window word that
// follows may hold anything and is ignored.
std::optional<std::uint32_t> wmState(const RawProperty& p, std::uint32_t wmStateAtom);

// _NET_WM_PID: one CARDINAL between 1 and the largest pid.
std::optional<std::int32_t> processId(const RawProperty& p);

// The work area of one desktop from _NET_WORKAREA (x, y, w, h per desktop); the first
// desktop's when `desktop` is out of range. Absent for an empty or degenerate rectangle.
std::optional<Rect> workArea(const RawProperty& p, std::uint32_t desktop);

// A monitor's EDID as a display identity: the canonical upper-case 8-4-4-4-12 text of the
// name-based (SHA-1, version 5) UUID of its 128-byte base block. Absent unless the block has the
// EDID header and a correct checksum.
std::optional<std::string> edidUuid(std::span<const std::uint8_t> edid);

// One attached monitor's EDID (empty when it has none) and connector name.
struct MonitorEdid {
    std::vector<std::uint8_t> edid;
    std::string connector;
};
// The identities of the attached monitors, one per entry: edidUuid, except that monitors whose
// EDIDs give the same identity (one model without serial numbers) each get one derived from the
// EDID and their connector name, so that they stay apart and keep their identity from one
// session to the next. Identities no other monitor shares stay exactly edidUuid.
std::vector<std::optional<std::string>> monitorUuids(const std::vector<MonitorEdid>& monitors);

}  // namespace ostrel::X11Props
