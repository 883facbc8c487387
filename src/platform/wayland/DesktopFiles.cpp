/*
 * Lists the applications/ folders the environment names, finds an entry's file in them by id, and
 * reads its name and categories. The order of the folder list decides the search, so a user's own
 * entry hides a system one of the same id. A lookup that finds nothing and a file that can't be
 * opened both give nullopt.
 */
#include "platform/wayland/DesktopFiles.h"

#include <cstdlib>
#include <fstream>

namespace ostrel {

std::vector<std::filesystem::path> DesktopFiles::applicationDirsFromEnvironment() {
    std::vector<std::filesystem::path> out;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome == '/')
        out.emplace_back(std::filesystem::path(dataHome) / "applications");
    else if (home && *home == '/')
        out.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The `<=` with `end + 1` ends the walk after the last piece: "/a:/b" gives "/a", then "/b",
    // and start is 6 against a size of 5.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') out.emplace_back(std::filesystem::path(dir) / "applications");
        start = end + 1;
    }
    return out;
}

std::optional<std::filesystem::path> DesktopFiles::pathForId(const std::string& id) const {
    if (id.empty() || id.front() == '.' || id.find('/') != std::string::npos) return std::nullopt;
    for (const auto& dir : dirs) {
        std::error_code error;
        const auto file = dir / (id + ".desktop");
        if (std::filesystem::is_regular_file(file, error)) return file;
    }
    return std::nullopt;
}

std::optional<DesktopFiles::Entry> DesktopFiles::read(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Entry entry;
    std::string line;
    bool inMain = false;
    std::size_t lines = 0;
    // At most 1999 lines are handled, which bounds the work on a huge file.
    while (std::getline(in, line) && ++lines < 2000) {
        if (!line.empty() && line.front() == '[') {
            // Other groups, such as actions, have Name= lines of their own that must not be taken.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        // A translated "Name[de]=" does not match this prefix.
        if (line.rfind("Name=", 0) == 0 && entry.name.empty()) entry.name = line.substr(5);
        if (line.rfind("Categories=", 0) == 0) {
            std::size_t start = 11;
            while (start < line.size()) {
                const std::size_t end = std::min(line.find(';', start), line.size());
                // Empty pieces are dropped, so "A;B;" gives two categories.
                if (end > start) entry.categories.push_back(line.substr(start, end - start));
                start = end + 1;
            }
        }
    }
    return entry;
}

}  // namespace ostrel
