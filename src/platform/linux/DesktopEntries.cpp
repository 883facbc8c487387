// Desktop entries read from the XDG data folders, indexed by StartupWMClass, identifier and program.
#include "platform/linux/DesktopEntries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/linux/RegularFile.h"
#include "platform/linux/XdgLocations.h"

namespace ostrel {

namespace {

// Finds applications by desktop entry id or by what is known of a window, reading .desktop files
// from an ordered list of folders in which earlier ones take precedence. Lookups by id go through
// locate(), which reads the file afresh on each call. Lookups by window or category use in-memory
// indexes that indexIfStale() rebuilds on the next call once they are 30 seconds old, so they can
// lag behind the files. Both ways filter ids with isSafeId() and parse with read(). The indexes
// share one mutex, which must be held around indexIfStale() and the search that follows it.
constexpr std::uintmax_t maxEntryBytes = 1 << 20;
constexpr auto reindexAfter = std::chrono::seconds(30);

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// "a\sb" becomes "a b" and a doubled backslash becomes one. An unknown escape yields the character
// after the backslash, and a lone backslash at the end is kept.
std::string unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char c = v[++i];
            out.push_back(c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
        } else {
            out.push_back(v[i]);
        }
    }
    return out;
}

// A carriage return is dropped at the end only, which lets files with CRLF line endings parse like
// the others.
std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

// The message locale's language with and without country: "de_AT.UTF-8" gives {"de_AT", "de"}.
std::vector<std::string> localeKeys() {
    // Nested so that LC_ALL wins over LC_MESSAGES, and that over LANG.
    std::string lang = envOr("LC_ALL", envOr("LC_MESSAGES", envOr("LANG", "")));
    for (char stop : {'.', '@'})
        if (auto p = lang.find(stop); p != std::string::npos) lang.resize(p);
    std::vector<std::string> keys;
    // "C.UTF-8" has been cut to "C" by now, so it too yields no keys and the plain Name is used.
    if (lang.empty() || lang == "C" || lang == "POSIX") return keys;
    keys.push_back(lang);
    if (auto p = lang.find('_'); p != std::string::npos) keys.push_back(lang.substr(0, p));
    return keys;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for negative values, which bytes of UTF-8 text can be
    // where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Empty items are dropped, so "Network;;Office;" gives two items and the closing semicolon adds
// none.
std::vector<std::string> splitList(std::string_view v) {
    std::vector<std::string> out;
    std::string item;
    for (char c : v) {
        if (c == ';') {
            if (!item.empty()) out.push_back(item);
            item.clear();
        } else {
            item.push_back(c);
        }
    }
    if (!item.empty()) out.push_back(item);
    return out;
}

// The program an Exec= line runs: its first word (quotes removed), past an "env" and its
// VAR=value words, reduced to the file name.
std::string programOf(std::string_view exec) {
    // For example, env LANG=C "/opt/my app/run" %U splits into four words; "env" and "LANG=C" are
    // skipped and "/opt/my app/run" is reduced to "run".
    std::vector<std::string> words;
    std::string word;
    // `any` records that a word has begun even if it has no characters, so a quoted empty string
    // still counts as a word.
    bool quoted = false, any = false;
    for (char c : exec) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word.push_back(c);
            any = true;
        }
    }
    if (any) words.push_back(word);
    std::size_t i = 0;
    if (i < words.size() && (words[i] == "env" || words[i] == "/usr/bin/env")) {
        ++i;
        while (i < words.size() && words[i].find('=') != std::string::npos) ++i;
    }
    // An empty line, or an "env" followed by assignments alone, names no program; the index leaves
    // such entries out of its program table.
    if (i >= words.size()) return {};
    const std::string& program = words[i];
    const auto slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

}  // namespace

std::vector<std::filesystem::path> DesktopEntries::applicationDirsFromEnvironment() {
    std::vector<std::filesystem::path> out;
    // The user's data folder as the program's own files find it.
    if (auto dataHome = XdgLocations().applicationSupportDirectory())
        out.emplace_back(*dataHome / "applications");
    std::stringstream dirs(envOr("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/"));
    // Empty and relative items are skipped, so the result does not depend on the working
    // directory.
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && d.front() == '/') out.emplace_back(std::filesystem::path(d) / "applications");
    return out;
}

DesktopEntries::DesktopEntries(std::vector<std::filesystem::path> applicationDirs)
    : dirs(std::move(applicationDirs)) {}

// The id becomes a file name inside an application folder, so a slash must not lead out of it.
// Names starting with a dot are refused as well.
bool DesktopEntries::isSafeId(std::string_view id) {
    if (id.empty() || id.size() > 255 || id.front() == '.') return false;
    if (id.find('/') != std::string_view::npos || id.find("..") != std::string_view::npos) return false;
    // Read as unsigned so that UTF-8 bytes above 0x7F pass; as signed chars they would be negative
    // and fail the control character test.
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F || c == '\\') return false;
    return true;
}

// Gives nothing for a file that cannot be read within the size limit, has no main group or has no
// usable name. A hidden entry is still returned, and the callers decide what that means.
std::optional<DesktopEntry> DesktopEntries::read(const std::filesystem::path& file) {
    // Entries are often links (into a package's or a sandbox's own folder), so links are followed.
    auto reading = RegularFile::read(file, maxEntryBytes, RegularFile::Links::follow);
    if (reading.outcome != RegularFile::Outcome::read) return std::nullopt;
    std::istringstream in(std::move(reading.text));

    const auto keys = localeKeys();
    DesktopEntry entry;
    std::optional<std::string> plainName;
    std::size_t bestRank = keys.size();  // lower is better; keys.size() means "none found"
    bool inMainGroup = false, sawMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        const std::string t = trim(line);
        if (t.empty() || t.front() == '#') continue;
        if (t.front() == '[') {
            // Other groups, such as those for an entry's actions, have Name and Exec keys of their
            // own that must not replace the main ones.
            inMainGroup = t == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup) continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(std::string_view(t).substr(0, eq));
        const std::string value = unescape(trim(std::string_view(t).substr(eq + 1)));
        if (key == "Name") {
            plainName = value;
        } else if (key.size() > 6 && key.compare(0, 5, "Name[") == 0 && key.back() == ']') {
            // "Name[de]" has 8 characters, so 2 are taken from position 5: "de". The size test
            // above rules out the empty "Name[]".
            const std::string loc = key.substr(5, key.size() - 6);
            // Only better ranks than the current one are tried. With keys {"de_AT", "de"},
            // Name[de] sets rank 1 and a later Name[de_AT] replaces it with rank 0; in the
            // opposite order Name[de] is ignored. Setting bestRank to r also ends the loop.
            for (std::size_t r = 0; r < bestRank; ++r)
                if (keys[r] == loc) {
                    bestRank = r;
                    entry.name = value;
                }
        } else if (key == "StartupWMClass") {
            entry.startupWMClass = value;
        } else if (key == "Hidden") {
            entry.hidden = value == "true";
        } else if (key == "Categories") {
            entry.categories = splitList(value);
        } else if (key == "Exec") {
            entry.program = programOf(value);
        } else if (key == "Terminal") {
            entry.terminal = value == "true";
        }
    }
    if (!sawMainGroup) return std::nullopt;
    // Also true when there are no locale keys, as both sides are then 0.
    if (bestRank == keys.size()) {
        if (!plainName) return std::nullopt;
        entry.name = *plainName;
    }
    return entry;
}

// Walks the folders in order and stops at the first that holds a regular file for the id.
std::optional<std::pair<std::filesystem::path, DesktopEntry>> DesktopEntries::locate(std::string_view id) {
    if (!isSafeId(id)) return std::nullopt;
    const std::string file = std::string(id) + ".desktop";
    for (const auto& d : dirs) {
        const auto candidate = d / file;
        struct stat st {};
        // stat follows links, so a link to a regular file counts, while a dangling one lets the
        // search go on to the next folder.
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // The most important folder decides, also when it hides the entry.
        auto entry = read(candidate);
        // Returning instead of continuing lets a user's copy with Hidden=true remove a system
        // entry; an unparsable copy blocks the later folders in the same way.
        if (!entry || entry->hidden) return std::nullopt;
        return std::pair{candidate, std::move(*entry)};
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> DesktopEntries::pathForId(std::string_view id) {
    auto found = locate(id);
    if (!found) return std::nullopt;
    return std::move(found->first);
}

std::optional<DesktopEntry> DesktopEntries::entryForId(std::string_view id) {
    auto found = locate(id);
    if (!found) return std::nullopt;
    return std::move(found->second);
}

std::optional<std::string> DesktopEntries::nameForId(std::string_view id) {
    auto entry = entryForId(id);
    // An entry with an empty "Name=" line parses successfully, so the empty name is caught here.
    if (!entry || entry->name.empty()) return std::nullopt;
    return entry->name;
}

std::string DesktopEntries::displayNameAt(const std::filesystem::path& file) {
    if (file.extension() == ".desktop")
        if (auto entry = read(file); entry && !entry->name.empty()) return entry->name;
    // Only the last extension goes: "org.example.Editor.desktop" falls back to
    // "org.example.Editor".
    return file.stem().string();
}

// Matches StartupWMClass exactly, including case; idForWindow() is the lookup that also tries ids
// and programs.
std::optional<std::string> DesktopEntries::idForWindowClass(std::string_view windowClass) {
    std::lock_guard lock(mutex);
    indexIfStale();
    auto it = idByWindowClass.find(windowClass);
    if (it == idByWindowClass.end()) return std::nullopt;
    return it->second;
}

// Goes from the most explicit evidence to the weakest: a declared StartupWMClass, then an id equal
// to the instance or class regardless of case, then the executable. A window of class "Editor"
// thus finds "editor.desktop" even if that entry declares no class.
std::optional<std::string> DesktopEntries::idForWindow(const WindowOrigin& origin) {
    std::lock_guard lock(mutex);
    indexIfStale();
    auto find = [](const auto& index, const std::string& key) -> std::optional<std::string> {
        if (key.empty()) return std::nullopt;
        auto it = index.find(key);
        if (it == index.end()) return std::nullopt;
        return it->second;
    };
    if (auto id = find(idByWindowClass, origin.className)) return id;
    if (auto id = find(idByWindowClass, origin.instance)) return id;
    if (auto id = find(idByLowerId, lower(origin.instance))) return id;
    if (auto id = find(idByLowerId, lower(origin.className))) return id;
    // Last because several entries can run the same program, and the index keeps just one of them.
    return find(idByProgram, origin.executable);
}

// An unknown or hidden id gives the same empty list as an entry without categories.
std::vector<std::string> DesktopEntries::categoriesForId(std::string_view id) {
    auto entry = entryForId(id);
    return entry ? entry->categories : std::vector<std::string>{};
}

std::vector<std::string> DesktopEntries::idsWhereCategories(
    const std::function<bool(const std::vector<std::string>&)>& matches) {
    std::lock_guard lock(mutex);
    indexIfStale();
    std::vector<std::string> ids;
    for (const auto& [id, categories] : categoriesById)
        if (matches(categories)) ids.push_back(id);
    return ids;
}

void DesktopEntries::indexIfStale() {
    const auto now = std::chrono::steady_clock::now();
    // indexedAt is empty before the first lookup, which therefore always builds the index. The
    // steady clock keeps the age right when the system time is changed.
    if (indexedAt && now - *indexedAt < reindexAfter) return;
    indexedAt = now;
    idByWindowClass.clear();
    idByLowerId.clear();
    idByProgram.clear();
    categoriesById.clear();
    // An id goes in before its file is read, so a hidden or unreadable entry in an earlier folder
    // also keeps later folders from supplying that id.
    std::set<std::string> seenIds;
    for (const auto& d : dirs) {
        // In name order, so that of two entries running the same program the same one wins
        // every time.
        std::vector<std::filesystem::path> files;
        // A missing or unreadable folder sets the code instead of throwing and simply adds no
        // files; an error midway keeps those already found.
        std::error_code ec;
        std::filesystem::directory_iterator it(d, ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const auto& p : files) {
            const std::string id = p.stem().string();
            if (!isSafeId(id) || !seenIds.insert(id).second) continue;  // a more important folder had it
            auto entry = read(p);
            if (!entry || entry->hidden) continue;
            // emplace leaves an existing key alone, so when two entries claim the same class the
            // one from the earlier folder, or the earlier name within a folder, keeps it.
            if (entry->startupWMClass && !entry->startupWMClass->empty())
                idByWindowClass.emplace(*entry->startupWMClass, id);
            idByLowerId.emplace(lower(id), id);
            // The window of a terminal program belongs to the terminal emulator, so matching by
            // executable would not fit these entries.
            if (!entry->program.empty() && !entry->terminal) idByProgram.emplace(entry->program, id);
            categoriesById.emplace(id, entry->categories);
        }
    }
}

}  // namespace ostrel
