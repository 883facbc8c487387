// What the window manager announces and does with this program's requests.
#include "platform/x11/ManagerConduct.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ostrel {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Another program's text as it may go into a menu, a log line or the status reply: at most 64
// bytes, control characters as '?', so that it stays one line however it was made.
std::string shown(const std::string& text) {
    std::string out;
    for (const char ch : text.substr(0, 64)) {
        const auto u = static_cast<unsigned char>(ch);
        out += (u < 0x20 || u == 0x7f) ? '?' : ch;
    }
    return out;
}

}  // namespace

bool ManagerConduct::isTilingManagerName(std::string_view name) {
    // Each of these places every ordinary window in a tile of its own layout and answers a
    // client's move or resize with the tile it chose. awesome is not among them: its default
    // layout floats, and a tiling layout shows itself by refusing the requests.
    static constexpr std::array<std::string_view, 12> tilers = {
        "i3",       "herbstluftwm", "bspwm",     "xmonad",  "dwm",    "qtile",
        "spectrwm", "leftwm",       "ratpoison", "stumpwm", "notion", "frankenwm"};
    const std::string n = lowered(name);
    return std::find(tilers.begin(), tilers.end(), n) != tilers.end();
}

void ManagerConduct::managerSeen(std::uint32_t checkWindow, const std::string& managerName) {
    std::lock_guard lock(mutex);
    if (checkWindow != check) {
        check = checkWindow;
        everHonoured = false;
        refusalsInARow = 0;
        observedArranging = false;
    }
    name = shown(managerName);
    tilingByName = isTilingManagerName(managerName);
}

void ManagerConduct::managerGone() {
    std::lock_guard lock(mutex);
    check = 0;
    name.clear();
    tilingByName = false;
    everHonoured = false;
    refusalsInARow = 0;
    observedArranging = false;
}

void ManagerConduct::requestHonoured() {
    std::lock_guard lock(mutex);
    if (observedArranging) return;  // decided: the program no longer writes under this manager
    everHonoured = true;
    refusalsInARow = 0;
}

void ManagerConduct::requestRefused() {
    std::lock_guard lock(mutex);
    ++refusalsInARow;
    // A floating manager carries out the first request for an ordinary resizable window; one
    // that refuses it keeps windows where its own layout puts them.
    if (!everHonoured || refusalsInARow >= refusalsToStandAside) observedArranging = true;
}

bool ManagerConduct::arrangesWindows() const {
    std::lock_guard lock(mutex);
    return tilingByName || observedArranging;
}

std::optional<std::string> ManagerConduct::managerName() const {
    std::lock_guard lock(mutex);
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace ostrel
