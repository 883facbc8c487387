// Start at login through an XDG autostart entry.
#include "platform/linux/AutostartLoginItem.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/RegularFile.h"

namespace ostrel {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The keys of the [Desktop Entry] group, or nothing when the file has no such group.
std::optional<std::map<std::string, std::string>> desktopEntryKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    bool sawGroup = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        if (t.front() == '[') {
            inGroup = t == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        keys.emplace(trimmed(t.substr(0, eq)), trimmed(t.substr(eq + 1)));
    }
    if (!sawGroup) return std::nullopt;
    return keys;
}

std::string errnoText(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(std::filesystem::path autostartFolder,
                                       std::filesystem::path executable)
    : folder(std::move(autostartFolder)), executable(std::move(executable)) {}

std::optional<std::filesystem::path> AutostartLoginItem::runningExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    auto text = path.string();
    const std::string deleted = " (deleted)";
    if (text.size() > deleted.size() &&
        text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0) {
        text.resize(text.size() - deleted.size());
    }
    return std::filesystem::path(text);
}

std::optional<std::string> AutostartLoginItem::execValue(const std::filesystem::path& program) {
    // First the quoting of one Exec argument, then the escapes every string value gets.
    std::string quoted = "\"";
    for (const char c : program.string()) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';  // a literal percent sign is doubled, never a field code
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::optional<std::string> AutostartLoginItem::execProgram(const std::string& value) {
    // Undo the string escapes.
    std::string raw;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            switch (n) {
                case 's':
                    raw += ' ';
                    break;
                case 'n':
                    raw += '\n';
                    break;
                case 't':
                    raw += '\t';
                    break;
                case 'r':
                    raw += '\r';
                    break;
                default:
                    raw += n;
                    break;
            }
        } else {
            raw += value[i];
        }
    }
    // Then read the first argument.
    std::string program;
    std::size_t i = raw.find_first_not_of(" \t");
    if (i == std::string::npos) return std::nullopt;
    if (raw[i] == '"') {
        bool closed = false;
        for (++i; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                program += raw[++i];
            } else if (raw[i] == '"') {
                closed = true;
                break;
            } else {
                program += raw[i];
            }
        }
        if (!closed) return std::nullopt;
    } else {
        const auto end = raw.find_first_of(" \t", i);
        program = raw.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    std::string unpercent;
    for (std::size_t k = 0; k < program.size(); ++k) {
        unpercent += program[k];
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
    }
    if (unpercent.empty()) return std::nullopt;
    return unpercent;
}

std::optional<std::string> AutostartLoginItem::tryExecValue(const std::filesystem::path& program) {
    // A plain string value: the path as it is, with the format's escape for a backslash.
    std::string value;
    for (const char c : program.string()) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return std::nullopt;
        if (c == '\\') value += '\\';
        value += c;
    }
    if (value.empty() || value.front() == ' ' || value.back() == ' ') return std::nullopt;
    return value;
}

bool AutostartLoginItem::isSystemLocation(const std::filesystem::path& program) {
    if (!program.is_absolute()) return false;
    const std::string text = program.lexically_normal().string();
    bool underSystemFolder = false;
    for (const char* prefix : {"/usr/", "/opt/", "/bin/", "/sbin/", "/snap/"}) {
        if (text.rfind(prefix, 0) == 0) underSystemFolder = true;
    }
    if (!underSystemFolder) return false;
    // Installed means put there by the administrator or a package: owned by root, in a folder
    // this user cannot write to. A build tree or a copy under /opt the user owns is not.
    struct stat st {};
    if (::stat(text.c_str(), &st) != 0 || st.st_uid != 0) return false;
    const auto folder = program.lexically_normal().parent_path();
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || folderStat.st_uid != 0) return false;
    return ::access(folder.c_str(), W_OK) != 0 || ::geteuid() == 0;
}

LoginItemStatus AutostartLoginItem::status() {
    // An entry is a few hundred bytes; whatever is larger, or not a regular file at all (a FIFO
    // would hang the read, a link to /dev/zero would never end), is not one of ours.
    constexpr std::size_t entryLimit = 64 * 1024;
    const auto reading = RegularFile::read(entryPath(), entryLimit, RegularFile::Links::follow);
    if (reading.outcome == RegularFile::Outcome::absent) return LoginItemStatus::notRegistered;
    if (reading.outcome != RegularFile::Outcome::read) return LoginItemStatus::notFound;
    const auto keys = desktopEntryKeys(reading.text);
    if (!keys) return LoginItemStatus::notFound;
    const auto exec = keys->find("Exec");
    if (exec == keys->end()) return LoginItemStatus::notFound;
    const auto program = execProgram(exec->second);
    if (!program || std::filesystem::path(*program).filename() != executable.filename()) {
        return LoginItemStatus::notFound;
    }
    const auto hidden = keys->find("Hidden");
    if (hidden != keys->end() && hidden->second == "true") return LoginItemStatus::notRegistered;
    const auto gnome = keys->find("X-GNOME-Autostart-enabled");
    if (gnome != keys->end() && gnome->second == "false") return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

ServiceResult AutostartLoginItem::registerItem() {
    if (!executable.is_absolute()) {
        return {false, "the program's own path is unknown"};
    }
    const auto exec = execValue(executable);
    if (!exec)
        return {false, "the program's path cannot be written in an autostart entry: " + executable.string()};
    std::string contents;
    contents += "[Desktop Entry]\n";
    contents += "Type=Application\n";
    contents += "Name=Ostrel\n";
    contents += "Comment=Keeps the windows of other applications maximized\n";
    contents += "Exec=" + *exec + "\n";
    // A session skips the entry once the program is gone (the package removed, the folder
    // deleted).
    if (const auto tryExec = tryExecValue(executable)) contents += "TryExec=" + *tryExec + "\n";
    contents += "Terminal=false\n";
    std::string error;
    if (!AtomicFile::ensureFolder(folder, 0700, error)) return {false, error};
    if (!AtomicFile::write(entryPath(), contents, 0644, error)) return {false, error};
    return {};
}

ServiceResult AutostartLoginItem::unregisterItem() {
    const auto path = entryPath();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return {false, errnoText("could not remove", path, errno)};
    return {};
}

}  // namespace ostrel
