// Placement recall: the placement key of a window, the lookups that turn a stored record back
// into a frame or a size, and the records the user's own arrangements leave behind.
#include "engine/PlacementRecall.h"

#include <algorithm>
#include <vector>

#include "diagnostics/DiagnosticLog.h"
#include "engine/LogText.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"
#include "platform/Clock.h"

namespace ostrel {
namespace {

// A title as code points; a byte that is not part of valid UTF-8 is kept as itself, marked by
// an offset beyond the Unicode range, so that no input is lost or misread as a neighbour.
constexpr char32_t kRawByte = 0x110000;

std::vector<char32_t> decode(const std::string& s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        const std::size_t length = b0 < 0x80           ? 1
                                   : (b0 >> 5) == 0x6  ? 2
                                   : (b0 >> 4) == 0xE  ? 3
                                   : (b0 >> 3) == 0x1E ? 4
                                                       : 0;
        bool valid = length >= 1 && i + length <= s.size();
        char32_t cp = length == 1 ? b0 : (b0 & (0x7F >> length));
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!valid) {
            out.push_back(kRawByte + b0);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

std::string encode(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        const char32_t cp = cps[i];
        if (cp >= kRawByte) {
            out += static_cast<char>(cp - kRawByte);
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Lower case for the scripts window titles commonly use (Latin, Greek, Cyrillic, full-width
// Latin); other characters stay as they are. Independent of the process locale, so that a key
// formed today is the key formed at the next launch.
char32_t lower(char32_t c) {
    const auto pairEvenUpper = [c] { return (c % 2 == 0) ? c + 1 : c; };
    const auto pairOddUpper = [c] { return (c % 2 == 1) ? c + 1 : c; };
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
    if (c >= 0x100 && c <= 0x137) return pairEvenUpper();
    if (c >= 0x139 && c <= 0x148) return pairOddUpper();
    if (c >= 0x14A && c <= 0x177) return pairEvenUpper();
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return pairOddUpper();
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c >= 0x391 && c <= 0x3AB) return c == 0x3A2 ? c : c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x460 && c <= 0x481) return pairEvenUpper();
    if (c >= 0x48A && c <= 0x4BF) return pairEvenUpper();
    if (c == 0x4C0) return 0x4CF;
    if (c >= 0x4C1 && c <= 0x4CE) return pairOddUpper();
    if (c >= 0x4D0 && c <= 0x52F) return pairEvenUpper();
    if (c >= 0x1E00 && c <= 0x1E95) return pairEvenUpper();
    if (c == 0x1E9E) return 0xDF;
    if (c >= 0x1EA0 && c <= 0x1EFF) return pairEvenUpper();
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

bool isWhiteSpaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Lowercased, then trimmed of white space and line breaks at both ends.
std::string normalisedTitle(const std::string& title) {
    std::vector<char32_t> cps;
    for (char32_t c : decode(title)) {
        if (c == 0x130) {  // capital I with dot lowers to i and a combining dot
            cps.push_back('i');
            cps.push_back(0x307);
        } else {
            cps.push_back(c >= kRawByte ? c : lower(c));
        }
    }
    std::size_t from = 0;
    std::size_t to = cps.size();
    while (from < to && isWhiteSpaceOrNewline(cps[from])) ++from;
    while (to > from && isWhiteSpaceOrNewline(cps[to - 1])) --to;
    return encode(cps, from, to);
}

}  // namespace

PlacementRecall::PlacementRecall(ScreenCache& screens, PlacementStore& placements, DiagnosticLog& diag,
                                 Clock& clock)
    : screens(screens), placements(placements), diag(diag), clock(clock) {}

std::optional<std::string> PlacementRecall::key(const std::string& bid, std::int64_t windowCount,
                                                const std::string& title) {
    if (bid.empty()) return std::nullopt;
    const std::string signature = screens.configSignature();
    if (signature.empty()) return std::nullopt;
    std::string normalised;
    if (windowCount >= 2) {
        normalised = normalisedTitle(title);
        // The marker some applications add to the title of a changed document is not part of it.
        // A title of nothing but the marker has lost the marker's leading space to the trim.
        const auto marker = normalised.find(" \u2014 edited");
        if (marker != std::string::npos) {
            normalised.erase(marker);
        } else if (normalised == "\u2014 edited") {
            normalised.clear();
        }
    }
    return signature + "|" + bid + "|" + normalised;
}

std::optional<PlacementRecord> PlacementRecall::storedRecord(const WindowName& w) {
    auto own = key(w.bid, w.windowCount, w.title);
    if (!own) return std::nullopt;
    if (auto record = placements.get(*own)) return record;
    if (!w.earlierBid || w.earlierBid->empty() || *w.earlierBid == w.bid) return std::nullopt;
    const auto earlierKey = key(*w.earlierBid, w.windowCount, w.title);
    if (!earlierKey) return std::nullopt;
    auto record = placements.get(*earlierKey);
    if (!record) return std::nullopt;
    placements.put(*own, *record);
    // Dropped from its old key only once the new one holds it (the store refuses what it could
    // never write), so the record is never lost on the way.
    if (placements.get(*own)) {
        placements.remove(*earlierKey);
        diag.log("placement of " + LogText::escaped(*w.earlierBid) + " now stored as " +
                 LogText::escaped(w.bid));
    }
    return record;
}

std::optional<Rect> PlacementRecall::restoredPlacement(const WindowName& w) {
    auto record = storedRecord(w);
    if (!record) return std::nullopt;
    if (record->topCenter.value_or(false) || record->maximized.value_or(false)) return std::nullopt;
    auto vf = screens.visibleFrameAX(record->displayUUID);
    if (!vf) return std::nullopt;
    return PlacementStore::absolute(record->rel, *vf);
}

std::optional<Size> PlacementRecall::restoredTopCenterSize(const WindowName& w) {
    auto record = storedRecord(w);
    if (!record) return std::nullopt;
    if (!record->topCenter.value_or(false)) return std::nullopt;
    auto vf = screens.visibleFrameAX(record->displayUUID);
    if (!vf) return std::nullopt;
    const Rect r = PlacementStore::absolute(record->rel, *vf);
    return Size{r.width(), r.height()};
}

void PlacementRecall::forget(const WindowName& w) {
    if (auto own = key(w.bid, w.windowCount, w.title)) placements.remove(*own);
    // Nor may a record an earlier release stored under the application's former identifier
    // come back in its place.
    if (w.earlierBid) {
        if (auto earlier = key(*w.earlierBid, w.windowCount, w.title)) placements.remove(*earlier);
    }
}

void PlacementRecall::put(const std::string& storeKey, const ScreenCache::OwningDisplay& display,
                          const Rect& frame, bool topCenter) {
    const auto rel = PlacementStore::relative(frame, display.vfAX);
    if (!rel) return;
    PlacementRecord record;
    record.displayUUID = display.uuid;
    record.rel = *rel;
    record.updatedAt = secondsSinceReferenceDate(clock.wallClock());
    if (topCenter) record.topCenter = true;
    placements.put(storeKey, record);
}

void PlacementRecall::rememberCustom(const WindowName& w, const Rect& frame) {
    const auto storeKey = key(w.bid, w.windowCount, w.title);
    const auto display = screens.owningDisplayAX(frame);
    if (storeKey && display) put(*storeKey, *display, frame, false);
}

void PlacementRecall::rememberTopCenterSize(const WindowName& w, const Rect& frame) {
    const auto storeKey = key(w.bid, w.windowCount, w.title);
    const auto display = storeKey ? screens.owningDisplayAX(frame) : std::nullopt;
    if (!storeKey || !display) return;
    // Stored as a rectangle of the chosen size at the display's corner, within the display.
    const Rect& vf = display->vfAX;
    const Rect sized(vf.minX(), vf.minY(), std::min(frame.width(), vf.width()),
                     std::min(frame.height(), vf.height()));
    put(*storeKey, *display, sized, true);
}

}  // namespace ostrel
