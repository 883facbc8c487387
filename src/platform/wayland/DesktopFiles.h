// Desktop entries by id, found in the XDG data folders' applications/ (first match wins):
// where an application is installed, its display name and its categories.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class DesktopFiles {
public:
    explicit DesktopFiles(std::vector<std::filesystem::path> applicationDirs)
        : dirs(std::move(applicationDirs)) {}
    // $XDG_DATA_HOME (or ~/.local/share) then $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
    static std::vector<std::filesystem::path> applicationDirsFromEnvironment();

    // Ids with a slash or a leading dot name no entry.
    std::optional<std::filesystem::path> pathForId(const std::string& id) const;

    struct Entry {
        std::string name;
        std::vector<std::string> categories;
    };
    static std::optional<Entry> read(const std::filesystem::path& file);

private:
    std::vector<std::filesystem::path> dirs;
};

}  // namespace ostrel
