// How the running window manager treats this program's requests, as the program's connections
// learn it: what the manager announces (read by the trust check) and what it does with the
// writes (seen by the window writer). A manager that arranges windows itself (a tiling manager)
// is left to it: the program stands aside while it runs.
//
// Threads: any; every operation takes the object's own lock for its duration only.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class ManagerConduct {
public:
    // Refusals in a row, after the manager had carried out a request, that show it has taken
    // over the arranging (awesome switched to a tiling layout, for one).
    static constexpr int refusalsToStandAside = 3;

    // Managers that tile every window by design, by the _NET_WM_NAME of their check window
    // (compared without regard to case).
    static bool isTilingManagerName(std::string_view name);

    // The manager whose check window is `checkWindow` and which calls itself `name` (empty when
    // it gives none) runs now. A different check window is a new manager: what the last one did
    // is forgotten.
    void managerSeen(std::uint32_t checkWindow, const std::string& name);
    // No manager runs (or it is gone): nothing is known.
    void managerGone();

    // The writer's report on one request that asked a resizable window, neither maximized nor
    // full screen, for another frame. Honoured: the window went there or at least changed.
    // Refused: the manager answered with the very frame the window had.
    void requestHonoured();
    void requestRefused();

    // The manager arranges windows itself: it says so by its name, or it refused the first
    // request it was given, or refusalsToStandAside in a row since it last carried one out.
    bool arrangesWindows() const;
    // The manager's name, when it gave one: at most 64 bytes, control characters as '?'.
    std::optional<std::string> managerName() const;

private:
    mutable std::mutex mutex;
    std::uint32_t check = 0;
    std::string name;
    bool tilingByName = false;
    bool everHonoured = false;
    int refusalsInARow = 0;
    bool observedArranging = false;
};

}  // namespace ostrel
