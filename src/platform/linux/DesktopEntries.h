// Desktop entries (.desktop files) in the XDG data folders: which entry an application names or
// its window points to, the entry's display name and categories, and where it lives. The X11
// realisation asks it by a window's class and program, the Wayland one by the app id the
// compositor reports; both get the same answers from the same files. Nothing from an entry is
// ever executed, and an identifier that could leave its folder is refused. Safe to call from any
// thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

struct DesktopEntry {
    std::string name;  // localized Name= of the [Desktop Entry] group
    std::optional<std::string> startupWMClass;
    bool hidden = false;                  // Hidden=true: the entry counts as deleted
    std::vector<std::string> categories;  // Categories=, in the entry's order
    std::string program;                  // file name of the program Exec= runs ("" when none)
    bool terminal = false;                // Terminal=true: the program runs inside a terminal
};

// What a window tells about the application behind it (on X11: WM_CLASS and the client's
// process).
struct WindowOrigin {
    std::string instance;    // WM_CLASS instance
    std::string className;   // WM_CLASS class
    std::string executable;  // file name of the process's program, when known
};

class DesktopEntries {
public:
    // The "applications" folders of $XDG_DATA_HOME (default ~/.local/share, also when the
    // variable is relative) and of each absolute folder of $XDG_DATA_DIRS (default
    // /usr/local/share:/usr/share), most important first.
    static std::vector<std::filesystem::path> applicationDirsFromEnvironment();

    explicit DesktopEntries(std::vector<std::filesystem::path> applicationDirs);

    // The entry file for an identifier (the file name without ".desktop"), from the most
    // important folder that has it; nothing for a hidden entry or an unsafe identifier.
    std::optional<std::filesystem::path> pathForId(std::string_view id);
    // The entry at pathForId, as read there.
    std::optional<DesktopEntry> entryForId(std::string_view id);
    // The identifier of the entry whose StartupWMClass is this window class (exact match).
    std::optional<std::string> idForWindowClass(std::string_view windowClass);
    // The entry a window belongs to, matched the way panels and docks do: StartupWMClass equal
    // to the class (then the instance); else an entry named like the instance (then the class)
    // regardless of case; else the entry whose Exec runs the window's program (never one that
    // runs in a terminal: its program owns no window, and interpreters such as python3 have
    // such entries).
    std::optional<std::string> idForWindow(const WindowOrigin& origin);
    std::optional<std::string> nameForId(std::string_view id);
    std::vector<std::string> categoriesForId(std::string_view id);
    // The identifiers of every shown entry whose categories `matches` accepts, in name order.
    std::vector<std::string> idsWhereCategories(
        const std::function<bool(const std::vector<std::string>&)>& matches);

    // Reads one entry; nothing when the file is not a regular file of sensible size, has no
    // [Desktop Entry] group or no name. The open never blocks (a FIFO is refused).
    static std::optional<DesktopEntry> read(const std::filesystem::path& file);
    // What a location is called: the name of the entry there, else the file name without its
    // extension.
    static std::string displayNameAt(const std::filesystem::path& file);
    // Non-empty, at most 255 bytes, no '/', no "..", no control characters, not starting with '.'.
    static bool isSafeId(std::string_view id);

private:
    // The entry for an identifier and the file it was read from (see pathForId).
    std::optional<std::pair<std::filesystem::path, DesktopEntry>> locate(std::string_view id);
    void indexIfStale();

    std::mutex mutex;
    std::vector<std::filesystem::path> dirs;
    std::map<std::string, std::string, std::less<>> idByWindowClass;
    std::map<std::string, std::string, std::less<>> idByLowerId;
    std::map<std::string, std::string, std::less<>> idByProgram;
    std::map<std::string, std::vector<std::string>, std::less<>> categoriesById;
    std::optional<std::chrono::steady_clock::time_point> indexedAt;
};

}  // namespace ostrel
