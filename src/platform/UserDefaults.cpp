/*
 * Turns the untyped value that object() returns into a Boolean, a number, a text or a list of
 * texts. Each reader fetches the value once and tries the stored types it accepts, keeping nothing
 * between calls. The Boolean and number readers convert between types, while the text and array
 * readers accept only their own. Texts take two paths: "1.5" reads as 1.5 through doubleForKey but
 * as nothing through boolValue.
 */
#include "platform/UserDefaults.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ostrel {

namespace {

std::string lowered(std::string text) {
    // tolower is undefined for negative values other than EOF, which is what bytes above 127
    // become where char is signed, hence the unsigned step.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A text that is wholly one finite number ("1.5", " 2", "-3e2"); "nan", "inf", "1x" and the
// empty text are not numbers.
std::optional<double> parsedNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // When no number starts the text, strtod leaves end at its beginning. An overflowing text such
    // as "1e999" comes back infinite, so the same test that refuses "inf" refuses it.
    if (end == text.c_str() || !std::isfinite(v)) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
    return v;
}

// A text that is wholly one integer ("0", "1", "-2").
std::optional<long long> parsedInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would reject a good number. The overflowing value itself is clamped to the limit and looks
    // valid.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
    return v;
}

}  // namespace

std::optional<bool> UserDefaults::boolValue(std::string_view key) {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto* b = std::get_if<bool>(&*value)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
    if (auto* d = std::get_if<double>(&*value)) return *d != 0.0;
    if (auto* s = std::get_if<std::string>(&*value)) {
        // Only yes/no words and integer texts mean anything; "nan", "inf" or any other text
        // reads as if nothing were stored.
        const auto t = lowered(*s);
        if (t == "true" || t == "yes" || t == "y" || t == "t") return true;
        if (t == "false" || t == "no" || t == "n" || t == "f") return false;
        // Zero is a real answer here: "0" gives false, while "2.5" fails the integer parse and
        // falls through to nothing.
        if (auto n = parsedInteger(t)) return *n != 0;
    }
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) { return boolValue(key).value_or(false); }

double UserDefaults::doubleForKey(std::string_view key) {
    auto value = object(key);
    if (!value) return 0.0;
    if (auto* d = std::get_if<double>(&*value)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&*value)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&*value)) return *b ? 1.0 : 0.0;
    if (auto* s = std::get_if<std::string>(&*value)) return parsedNumber(*s).value_or(0.0);
    return 0.0;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto* a = std::get_if<std::vector<std::string>>(&*value)) return *a;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

}  // namespace ostrel
