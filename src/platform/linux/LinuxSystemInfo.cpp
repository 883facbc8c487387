// Facts about this program and this machine.
#include "platform/linux/LinuxSystemInfo.h"

#include <clocale>
#include <cstdlib>
#include <sstream>

#include <sys/utsname.h>

#include "platform/linux/RegularFile.h"

namespace ostrel {

namespace {

// The sources are small text files of the system (os-release, DMI names); the system's own are
// links, and nothing larger than this is one of them.
std::optional<std::string> readText(const std::filesystem::path& path) {
    constexpr std::size_t limit = 64 * 1024;
    auto reading = RegularFile::read(path, limit, RegularFile::Links::follow);
    // Missing, oversized, refused and unreadable sources all look the same to the caller, which
    // then uses its fallback.
    if (reading.outcome != RegularFile::Outcome::read) return std::nullopt;
    return std::move(reading.text);
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Text of nothing but white space ends here; without this, substr would get npos as its start
    // and throw.
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::optional<std::string> nonEmpty(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// The locale the messages category uses, as the C library resolved it, falling back to the
// environment in the order the C library reads it.
std::string currentLocaleName() {
    // A null locale makes setlocale a pure query. "C" is also what a process has before it adopts
    // the user's locale, so that answer is not taken as final and the environment is asked.
    if (const char* name = std::setlocale(LC_MESSAGES, nullptr); name && std::string(name) != "C")
        return name;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable set to the empty string counts as unset: LC_ALL="" with LANG=de_DE.UTF-8
        // gives de_DE.UTF-8.
        if (const char* value = std::getenv(variable); value && *value) return value;
    }
    return "C";
}

}  // namespace

LinuxSystemInfo::LinuxSystemInfo(Build build) : LinuxSystemInfo(std::move(build), Sources{}) {}

// Inside the body `build` names the parameter, which has already been moved from; the stored one
// is this->build.
LinuxSystemInfo::LinuxSystemInfo(Build build, Sources sources) : build(std::move(build)) {
    locale = localeIdentifierFrom(sources.localeName ? *sources.localeName : currentLocaleName());

    std::string name = "Linux";
    auto release = readText(sources.osRelease);
    // The fallback replaces only a file that could not be read. A readable one without PRETTY_NAME
    // leaves the name at "Linux".
    if (!release) release = readText(sources.osReleaseFallback);
    if (release) {
        // An assignment of nothing yields a present but empty value, hence both tests.
        if (auto pretty = prettyName(*release); pretty && !pretty->empty()) name = *pretty;
    }
    utsname uts{};
    if (::uname(&uts) == 0) name += std::string(" (") + uts.sysname + " " + uts.release + ")";
    osVersion = name;

    if (auto product = readText(sources.productName)) model = trimmed(*product);
}

std::optional<std::string> LinuxSystemInfo::bundleIdentifier() { return nonEmpty(build.bundleIdentifier); }
std::optional<std::string> LinuxSystemInfo::shortVersionString() { return nonEmpty(build.shortVersion); }
std::optional<std::string> LinuxSystemInfo::bundleVersion() { return nonEmpty(build.buildVersion); }

std::string LinuxSystemInfo::localeIdentifierFrom(const std::string& localeName) {
    std::string id = localeName;
    // Cutting comes before the comparison, so that "C.UTF-8" becomes "C" and then en_US_POSIX.
    if (const auto cut = id.find_first_of(".@"); cut != std::string::npos) id.resize(cut);
    if (id.empty() || id == "C" || id == "POSIX") return "en_US_POSIX";
    return id;
}

std::optional<std::string> LinuxSystemInfo::prettyName(const std::string& osReleaseText) {
    std::istringstream lines(osReleaseText);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        const auto t = trimmed(line);
        const std::string key = "PRETTY_NAME=";
        // Searching backwards from position 0 can match only at the start, so a commented-out
        // "#PRETTY_NAME=" is skipped.
        if (t.rfind(key, 0) != 0) continue;
        const std::string raw = t.substr(key.size());
        std::string value;
        // The quote character now open, or 0 outside quotes. Quotes may open and close within a
        // value: a"b c"d gives ab cd.
        char quote = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            // Tested before the backslash, which is an ordinary character between single quotes.
            if (quote == '\'') {
                if (c == '\'')
                    quote = 0;
                else
                    value += c;
            } else if (c == '\\' && i + 1 < raw.size() &&
                       (quote == 0 || std::string("\"\\$`").find(raw[i + 1]) != std::string::npos)) {
                // Taking the next character here keeps an escaped quote from closing the string.
                // Between double quotes only ", \, $ and ` can be escaped: "a\$b" gives a$b, while
                // "a\nb" keeps its backslash. A backslash at the very end is kept too.
                value += raw[++i];
            } else if (quote == '"') {
                if (c == '"')
                    quote = 0;
                else
                    value += c;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else {
                value += c;
            }
        }
        found = value;  // the last assignment wins, as in a shell
    }
    return found;
}

}  // namespace ostrel
