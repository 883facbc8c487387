/*
 * Reads KWin's support text into a list of outputs and uses that list to replace index ids. The
 * parser goes line by line: a "Screen N:" line opens an entry, and the "key: value" lines below
 * fill it until the underline of the next section title. The renaming step then looks for each
 * index-named output among the enabled entries by geometry and rewrites it in place. The map it
 * returns lets the caller carry the renames over to whatever else refers to those outputs.
 */
#include "platform/wayland/OutputIdentity.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ostrel::agent {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Moves `s` past the number it reads, so that calls can be chained: "10,20" leaves ",20". Text
// that is no number, or one too large for an int, gives false.
bool readInt(std::string_view& s, int& out) {
    s = trimmed(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc{}) return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
}

bool skip(std::string_view& s, char c) {
    s = trimmed(s);
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// "x,y,wxh" as KWin prints a QRect.
std::optional<Rect> geometryOf(std::string_view s) {
    // "2560,0,1920x1080" gives a rect at 2560,0; text after the height or a size of zero or less
    // gives none.
    int x = 0, y = 0, w = 0, h = 0;
    if (!readInt(s, x) || !skip(s, ',') || !readInt(s, y) || !skip(s, ',') || !readInt(s, w) ||
        !skip(s, 'x') || !readInt(s, h) || !trimmed(s).empty() || w <= 0 || h <= 0)
        return std::nullopt;
    return Rect(x, y, w, h);
}

bool startsScreenEntry(std::string_view line) {
    if (line.substr(0, 7) != "Screen ") return false;
    line.remove_prefix(7);
    int index = 0;
    return readInt(line, index) && trimmed(line) == ":";
}

// Rounded, since a scaled output may have a fractional logical size where the listing has whole
// numbers: 1706.67 matches 1707.
bool sameRect(const Rect& a, const Rect& b) {
    return std::lround(a.minX()) == std::lround(b.minX()) && std::lround(a.minY()) == std::lround(b.minY()) &&
           std::lround(a.width()) == std::lround(b.width()) &&
           std::lround(a.height()) == std::lround(b.height());
}

std::string idOf(const NamedOutput& o) {
    if (!o.manufacturer.empty() && !o.model.empty() && !o.serial.empty())
        return o.manufacturer + " " + o.model + " " + o.serial;
    return o.name;
}

}  // namespace

std::vector<NamedOutput> parseSupportScreens(std::string_view text) {
    std::vector<NamedOutput> found;
    bool inEntry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack a newline; the rest of the text is then used up and the loop
        // ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (startsScreenEntry(line)) {
            found.emplace_back();
            inEntry = true;
            continue;
        }
        // A section title ends the screens: the next line is its underline of '='.
        if (line.empty() || line.find_first_not_of('=') == std::string_view::npos) {
            // Blank lines leave the entry open. The title above the underline was still read as
            // part of the entry, which changes nothing unless it looks like a known key.
            if (!line.empty()) inEntry = false;
            continue;
        }
        if (!inEntry) continue;
        // Split at the first colon, so a value may hold colons itself.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        NamedOutput& o = found.back();
        if (key == "Name")
            o.name = value;
        else if (key == "Manufacturer")
            o.manufacturer = value;
        else if (key == "Model")
            o.model = value;
        else if (key == "Serial Number")
            o.serial = value;
        else if (key == "Enabled")
            o.enabled = value != "0";
        else if (key == "Geometry")
            o.geometry = geometryOf(value);
    }
    std::erase_if(found, [](const NamedOutput& o) { return o.name.empty(); });
    return found;
}

bool isIndexId(std::string_view id) {
    constexpr std::string_view prefix = "screen-";
    if (id.size() <= prefix.size() || id.substr(0, prefix.size()) != prefix) return false;
    id.remove_prefix(prefix.size());
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::map<std::string, std::string> nameIndexedOutputs(std::vector<Output>& outputs,
                                                      const std::vector<NamedOutput>& listed) {
    std::map<std::string, std::string> renamed;
    for (Output& out : outputs) {
        if (!isIndexId(out.id)) continue;
        const auto fits = [&](const NamedOutput& o) {
            return o.enabled && o.geometry && sameRect(*o.geometry, out.geometry);
        };
        // Mirrored outputs share a geometry: no way to tell them apart, so they keep their index.
        const auto match = std::find_if(listed.begin(), listed.end(), fits);
        if (match == listed.end() || std::count_if(listed.begin(), listed.end(), fits) != 1) continue;
        // The old id is the map's key, so this comes before `out.id` is overwritten.
        renamed[out.id] = idOf(*match);
        out.id = idOf(*match);
        out.name = match->name;
    }
    return renamed;
}

}  // namespace ostrel::agent
