// Defensive decoding of property bytes: type, format and length are checked before any read.
#include "platform/x11/PropertyDecoders.h"

#include <cstring>
#include <limits>
#include <map>

#include "platform/x11/Sha1.h"

namespace ostrel::X11Props {

namespace {

// The largest coordinate or size the X protocol can express.
constexpr double coordinateLimit = 32767;

// Copies instead of casting the pointer, because the span promises no alignment for a 32-bit read.
// Nothing here checks the range: the caller must keep index * 4 + 4 within `bytes`, as the loop in
// words does.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t index) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
}

// Sets a lower bound only, so a longer list passes and a decoder that needs an exact count tests
// it again, as frameExtents does. The minimum is what makes the fixed indexes of the callers
// valid.
std::optional<std::vector<std::uint32_t>> cardinals(const RawProperty& p, std::size_t minCount) {
    auto list = words(p, atomCARDINAL);
    if (!list || list->size() < minCount) return std::nullopt;
    return list;
}

// Works on signed values so that a stored word such as 0xFFFFFFFF arrives as -1 and is refused
// rather than becoming a huge size. One bad dimension makes the whole size absent; 32767 still
// passes, 32768 does not.
std::optional<Size> positiveSize(std::int32_t w, std::int32_t h) {
    if (w <= 0 || h <= 0 || w > coordinateLimit || h > coordinateLimit) return std::nullopt;
    return Size{static_cast<double>(w), static_cast<double>(h)};
}

// Without a NUL the whole span is the text, so an unterminated value is still read and the scan
// stops at its end.
std::string untilNul(std::span<const std::uint8_t> bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Latin-1 codes equal the Unicode code points, so 0x80 to 0xFF always fit in two UTF-8
            // bytes. For 0xE9 the lead byte is 0xC0 | 3 = 0xC3 and the continuation is 0x80 | 0x29
            // = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

// An empty property of the right type and format gives an empty list, not an absent one. Callers
// that need an item test for that themselves, as firstWord and cardinals do.
std::optional<std::vector<std::uint32_t>> words(const RawProperty& p, std::uint32_t type) {
    if (p.type != type || p.format != 32 || p.bytes.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint32_t> out(p.bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = wordAt(p.bytes, i);
    return out;
}

std::optional<std::uint32_t> firstWord(const RawProperty& p, std::uint32_t type) {
    auto list = words(p, type);
    if (!list || list->empty()) return std::nullopt;
    return list->front();
}

std::optional<FrameExtents> frameExtents(const RawProperty& p) {
    auto v = cardinals(p, 4);
    if (!v || v->size() != 4) return std::nullopt;
    for (std::uint32_t x : *v)
        if (x > 4096) return std::nullopt;
    return FrameExtents{double((*v)[0]), double((*v)[1]), double((*v)[2]), double((*v)[3])};
}

std::optional<SizeHints> sizeHints(const RawProperty& p) {
    // Clients written before ICCCM 1.0 store 15 words; the base size and gravity need 18.
    auto v = words(p, atomWM_SIZE_HINTS);
    if (!v || v->size() < 15) return std::nullopt;
    auto s = [&](std::size_t i) { return static_cast<std::int32_t>((*v)[i]); };
    const std::uint32_t flags = (*v)[0];
    constexpr std::uint32_t pMinSize = 16, pMaxSize = 32, pResizeInc = 64, pBaseSize = 256, pWinGravity = 512;
    SizeHints hints;
    // Each pair stands alone: a flagged size with bad values leaves only its own field absent, and
    // the other hints still come through. Indexes up to 10 are covered by the 15-word check above.
    if (flags & pMinSize) hints.minSize = positiveSize(s(5), s(6));
    if (flags & pMaxSize) hints.maxSize = positiveSize(s(7), s(8));
    if (flags & pResizeInc) hints.increment = positiveSize(s(9), s(10));
    if (v->size() >= 18) {
        if (flags & pBaseSize) hints.baseSize = positiveSize(s(15), s(16));
        if ((flags & pWinGravity) && (*v)[17] <= 10) hints.gravity = (*v)[17];
    }
    return hints;
}

bool fixesSize(const SizeHints& hints) {
    // Both presence tests must come first, since dereferencing an empty optional is undefined.
    return hints.minSize && hints.maxSize && *hints.minSize == *hints.maxSize;
}

std::optional<Strut> strutPartial(const RawProperty& p) {
    auto v = cardinals(p, 12);
    if (!v) return std::nullopt;
    // One oversized word refuses the whole strut. The words are compared unsigned, so a negative
    // number stored by a client looks huge and fails here too.
    for (std::size_t i = 0; i < 12; ++i)
        if ((*v)[i] > coordinateLimit) return std::nullopt;
    auto d = [&](std::size_t i) { return static_cast<double>((*v)[i]); };
    // The initializer follows the declaration order of Strut's fields. Reordering those fields
    // would silently put values on the wrong edge.
    return Strut{d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7), d(8), d(9), d(10), d(11)};
}

bool reservesSpace(const std::optional<Strut>& s) {
    return s && (s->left > 0 || s->right > 0 || s->top > 0 || s->bottom > 0);
}

std::optional<Strut> strut(const RawProperty& p, Size rootSize) {
    auto v = cardinals(p, 4);
    if (!v) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i)
        if ((*v)[i] > coordinateLimit) return std::nullopt;
    // End coordinates are inclusive, so a root 1920 wide gives 1919. A root size of zero gives 0
    // rather than -1. The start fields keep their default of 0, which makes each range span the
    // full side.
    const double maxX = rootSize.width > 0 ? rootSize.width - 1 : 0;
    const double maxY = rootSize.height > 0 ? rootSize.height - 1 : 0;
    Strut s;
    s.left = (*v)[0];
    s.right = (*v)[1];
    s.top = (*v)[2];
    s.bottom = (*v)[3];
    s.leftEndY = s.rightEndY = maxY;
    s.topEndX = s.bottomEndX = maxX;
    return s;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // `extra` counts the continuation bytes and `cp` gathers the payload bits. For E2 82 AC,
        // extra is 2 and cp goes from 0x2 to 0x82 to 0x20AC.
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // Reached by a continuation byte with no lead before it (0x80 to 0xBF) and by 0xF8 and
            // above, which start no sequence.
            return false;
        }
        // i + extra is the index of the sequence's last byte, so this refuses a truncated sequence
        // before the loop reads it.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000))
            return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> utf8Text(const RawProperty& p, std::uint32_t utf8StringAtom) {
    // The test for type 0 matters when the atom passed in is itself 0: a property that does not
    // exist would otherwise match it.
    if (p.type == 0 || p.type != utf8StringAtom || p.format != 8) return std::nullopt;
    std::string text = untilNul(p.bytes);
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> legacyText(const RawProperty& p, std::uint32_t utf8StringAtom,
                                      std::uint32_t compoundTextAtom) {
    if (p.format != 8 || p.type == 0) return std::nullopt;
    if (p.type == atomSTRING) return latin1ToUtf8(untilNul(p.bytes));
    if (p.type == utf8StringAtom) return utf8Text(p, utf8StringAtom);
    if (p.type == compoundTextAtom) {
        std::string text = untilNul(p.bytes);
        // Byte 0x1B begins the escape sequences by which COMPOUND_TEXT switches character sets.
        // Without it and without high bytes the text is plain ASCII and needs no conversion;
        // anything else is reported absent rather than garbled.
        for (unsigned char c : text)
            if (c >= 0x80 || c == 0x1B) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

std::optional<WmClass> wmClass(const RawProperty& p) {
    if (p.type != atomSTRING || p.format != 8) return std::nullopt;
    std::size_t firstEnd = 0;
    while (firstEnd < p.bytes.size() && p.bytes[firstEnd] != 0) ++firstEnd;
    if (firstEnd >= p.bytes.size()) return std::nullopt;  // no second string at all
    WmClass c;
    c.instance = latin1ToUtf8(untilNul(p.bytes.first(firstEnd)));
    // firstEnd is below the size here, so the subspan may be empty but never out of range; an
    // empty one gives an empty class name. In "xterm\0XTerm\0" firstEnd is 5 and the class starts
    // at byte 6.
    c.className = latin1ToUtf8(untilNul(p.bytes.subspan(firstEnd + 1)));
    return c;
}

std::optional<std::uint32_t> wmState(const RawProperty& p, std::uint32_t wmStateAtom) {
    return firstWord(p, wmStateAtom);
}

std::optional<std::int32_t> processId(const RawProperty& p) {
    auto v = firstWord(p, atomCARDINAL);
    // The upper bound is tested before the cast, so the conversion to a signed value cannot change
    // the number.
    if (!v || *v == 0 || *v > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<Rect> workArea(const RawProperty& p, std::uint32_t desktop) {
    auto v = cardinals(p, 4);
    if (!v) return std::nullopt;
    std::size_t index = desktop;
    // With 8 words, desktop 1 needs (1 + 1) * 4 = 8 and reads words 4 to 7; desktop 2 would need
    // 12 and falls back to index 0. The minimum of four words keeps that fallback in range.
    if ((index + 1) * 4 > v->size()) index = 0;
    auto at = [&](std::size_t k) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>((*v)[index * 4 + k]));
    };
    // The position is read as signed, since it may lie left of or above the origin. Width and
    // height stay unsigned and are only widened, so 0xFFFFFFFF becomes 4294967295 and fails the
    // limit below.
    const std::int64_t x = at(0), y = at(1), w = (*v)[index * 4 + 2], h = (*v)[index * 4 + 3];
    if (w <= 0 || h <= 0 || w > coordinateLimit || h > coordinateLimit || x > coordinateLimit ||
        y > coordinateLimit || x < -coordinateLimit || y < -coordinateLimit)
        return std::nullopt;
    return Rect(double(x), double(y), double(w), double(h));
}

namespace {

std::optional<std::string> uuidOf(std::span<const std::uint8_t> edid, std::string_view connector) {
    static constexpr std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || std::memcmp(edid.data(), header, 8) != 0) return std::nullopt;
    // The sum wraps at 256 on purpose: an EDID block is valid when its 128 bytes, checksum
    // included, add up to 0 modulo 256.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 128; ++i) sum = static_cast<std::uint8_t>(sum + edid[i]);
    if (sum != 0) return std::nullopt;

    // The namespace of this program's display identities (a fixed random UUID).
    static constexpr std::uint8_t ns[16] = {0xf8, 0x8c, 0x9b, 0xd7, 0x41, 0xd5, 0x44, 0x17,
                                            0xbc, 0xa6, 0x5b, 0xc7, 0x03, 0xf7, 0x60, 0xfc};
    std::vector<std::uint8_t> name(ns, ns + 16);
    // Only the base block is hashed, so extension blocks after it do not affect the identity.
    name.insert(name.end(), edid.begin(), edid.begin() + 128);
    // The separator and the name are added only for a non-empty connector, which keeps the plain
    // identity independent of the port. Changing this layout would change the identities it
    // yields.
    if (!connector.empty()) {
        name.push_back(0);
        name.insert(name.end(), connector.begin(), connector.end());
    }
    auto digest = sha1(name);
    // Writes the UUID version into the high nibble of byte 6 and the variant into the top two bits
    // of byte 8: 0xAB becomes 0x5B in the first, 0xFF becomes 0xBF in the second. Only the first
    // 16 of the 20 digest bytes are used.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);

    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::optional<std::string> edidUuid(std::span<const std::uint8_t> edid) { return uuidOf(edid, {}); }

std::vector<std::optional<std::string>> monitorUuids(const std::vector<MonitorEdid>& monitors) {
    std::vector<std::optional<std::string>> out;
    // Counts how many monitors share each plain identity. The count must be complete before any
    // entry is replaced, so that the first of a group is changed as well as the later ones.
    std::map<std::string, int> uses;
    for (const auto& m : monitors) {
        out.push_back(edidUuid(m.edid));
        if (out.back()) ++uses[*out.back()];
    }
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (out[i] && uses[*out[i]] > 1) out[i] = uuidOf(monitors[i].edid, monitors[i].connector);
    return out;
}

}  // namespace ostrel::X11Props
