// The settings a user may read and change from the command line and the preferences.
#include "app/SettingsCatalog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace ostrel {

namespace {

// Holds the table of known settings and converts their values between text and typed form. A
// caller finds an entry by key, then parses text according to that entry's kind; formatting goes
// by the type the value holds. A refused text yields no value and a message naming the setting,
// what it takes and what was given. Formatting a parsed value gives text that parses back to the
// same value, which lets one process send it to another.
constexpr std::size_t maxIdBytes = 255;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The text as it may be quoted back: control characters as '?', at most 60 bytes.
std::string shown(std::string_view text) {
    std::string out;
    for (const char ch : text.substr(0, 60)) {
        const auto u = static_cast<unsigned char>(ch);
        out += (u < 0x20 || u == 0x7f) ? '?' : ch;
    }
    if (text.size() > 60) out += "...";
    return out;
}

}  // namespace

const std::vector<SettingInfo>& settingCatalog() {
    using K = SettingInfo::Kind;
    // The last field is settable: entries with false can be read by key, but the set command
    // refuses them. Being static and const, the table keeps its entries in place, so pointers from
    // findSetting stay valid until the program exits.
    static const std::vector<SettingInfo> catalog = {
        {"paused", K::boolean, true},
        {"excludedBundleIDs", K::applicationList, true},
        {"seededDefaultExcludes", K::applicationList, false},
        {"topCenterMode", K::boolean, true},
        {"floatUtilityWindows", K::boolean, false},
        {"topCenterApps", K::applicationList, true},
        {"focusSizeBigDisplays", K::boolean, true},
        {"maximizeApps", K::applicationList, true},
        {"maximizeExistingOnStartup", K::boolean, true},
        {"cellSnapApps", K::applicationList, true},
        {"placeNewWindowsAtOnce", K::boolean, true},
        {"autoHideIcon", K::boolean, true},
        {"unhideDelay", K::seconds, true},
        {"didApplyLoginItemDefault", K::boolean, false},
    };
    return catalog;
}

const SettingInfo* findSetting(std::string_view key) {
    const auto& catalog = settingCatalog();
    // Keys match exactly, case included; an unknown key gives null, which callers must check.
    const auto found =
        std::find_if(catalog.begin(), catalog.end(), [key](const SettingInfo& s) { return s.key == key; });
    return found == catalog.end() ? nullptr : &*found;
}

std::string formatSettingValue(const SettingValue& value) {
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const auto* seconds = std::get_if<double>(&value)) {
        char buffer[64];
        // Writes the shortest text that reads back as the same number: 0.50 becomes "0.5" and 2.0
        // becomes "2".
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *seconds);
        return std::string(buffer, result.ptr);
    }
    std::string text;
    // A comma is a sufficient separator because parsing accepts no id that contains one. An empty
    // list gives an empty text.
    for (const auto& id : std::get<std::vector<std::string>>(value)) {
        if (!text.empty()) text += ",";
        text += id;
    }
    return text;
}

std::string describeKind(SettingInfo::Kind kind) {
    switch (kind) {
        case SettingInfo::Kind::boolean:
            return "true or false";
        case SettingInfo::Kind::seconds:
            return "a number of seconds from 0 to 10";
        case SettingInfo::Kind::applicationList:
            return "application ids separated by commas, or \"\" for none";
    }
    return "";
}

std::optional<SettingValue> parseSettingValue(const SettingInfo& setting, std::string_view text,
                                              std::string& error) {
    // Sets the message and returns no value, so that each refusal below is a single return.
    const auto refuse = [&](const std::string& why) -> std::optional<SettingValue> {
        error = std::string(setting.key) + " takes " + describeKind(setting.kind) + ", not '" + shown(text) +
                "'" + (why.empty() ? "" : ": " + why);
        return std::nullopt;
    };
    switch (setting.kind) {
        case SettingInfo::Kind::boolean: {
            const auto word = trimmed(text);
            if (word == "true" || word == "yes" || word == "on" || word == "1") return SettingValue(true);
            if (word == "false" || word == "no" || word == "off" || word == "0") return SettingValue(false);
            return refuse("");
        }
        case SettingInfo::Kind::seconds: {
            const auto word = trimmed(text);
            double seconds = 0;
            // from_chars ignores the locale, so the decimal sign is '.'. It stops at the first
            // character it cannot use: "5s" parses as 5 with ptr at the 's', which the end check
            // refuses. It also accepts "nan", which passes both range comparisons, hence isfinite.
            const auto result = std::from_chars(word.data(), word.data() + word.size(), seconds);
            if (word.empty() || result.ec != std::errc() || result.ptr != word.data() + word.size() ||
                !std::isfinite(seconds) || seconds < 0 || seconds > 10)
                return refuse("");
            return SettingValue(seconds);
        }
        case SettingInfo::Kind::applicationList: {
            std::vector<std::string> ids;
            std::set<std::string> seen;
            // Handled before the loop, which would take a blank text for one empty id and refuse
            // it.
            if (trimmed(text).empty()) return SettingValue(ids);
            std::size_t start = 0;
            for (;;) {
                // " a, b ,a" is taken as "a", "b", "a" and stored as a, b. The last piece has no
                // comma after it and runs to the end of the text.
                const auto comma = text.find(',', start);
                const auto id =
                    trimmed(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
                // Catches "a,,b" and also a comma at either end, as in "a,".
                if (id.empty()) return refuse("an empty id between commas");
                if (id.size() > maxIdBytes) return refuse("an id longer than 255 bytes");
                for (const char ch : id) {
                    const auto u = static_cast<unsigned char>(ch);
                    // The ends are already trimmed, so a space found here lies inside the id, as
                    // in "a b".
                    if (u <= 0x20 || u == 0x7f) return refuse("an id holds a space or control character");
                }
                // A repeated id is dropped silently and the first one keeps its place; the set
                // serves the lookup, the vector keeps the order.
                if (seen.insert(std::string(id)).second) ids.emplace_back(id);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            return SettingValue(ids);
        }
    }
    return refuse("");
}

}  // namespace ostrel
