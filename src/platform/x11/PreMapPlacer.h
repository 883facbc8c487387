// Places new client windows before the window manager first shows them.
//
// A connection of its own watches the root's children from their creation (SubstructureNotify
// on the root; every client may select it). While a new top-level window is still unmapped it
// reads what a first sight needs (type, transient parent, furniture hints, WM_CLASS, desktop
// entry, process, size hints, state), asks the decision, and carries it out on the unmapped
// window: a window that is to fill the work area gets _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
// added to its _NET_WM_STATE, which the manager reads when it takes the window on at its map,
// so that it is shown at the work area straight away. That is done only under the managers
// measured to map such a window at the work area itself: openbox and xfwm4. icewm honours the
// state but maximizes with the borders pushed off the screen (a frame the engine would then
// fight); fluxbox maps the window at its own size and maximizes it only afterwards. Under
// those, and any other manager, nothing is written and the engine places the window at first
// sight as before. Clients set their properties between creation and map in any order; each
// change of one of them before the map is decided again, and a window that turns out to be one
// to leave alone (a type or a transient parent set after its class) gets back the state it had.
// A client that creates, describes and maps its window in one go has its map request with the
// manager before this object has read the window: the server is grabbed from the moment the
// creation is seen until the decision is written (one round trip), so that the manager reads
// the window only after it. Should the manager still have taken it on in another state (a
// window created before the manager was known), the state is asked of the manager once it has
// the window, and a window the later facts made one to leave alone is taken out of the maximize
// state again (it is seen maximized for a moment, but is never left there). Once the window is
// mapped it is the engine's again, and this object forgets it.
//
// Threads: everything runs on the connection's reader thread; the decision is called there and
// must not block (it reads a published snapshot), least of all on anything that waits for the
// X server, which is held meanwhile. The counters are readable from any thread.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Rect.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/x11/ApplicationIndex.h"
#include "platform/x11/DesktopEntryLookups.h"
#include "platform/x11/X11EventThread.h"

namespace ostrel {

// What is known of a top-level window between its creation and its map.
struct PreMapWindow {
    std::string appId;  // the identifier the window cache gives it; empty when unknown
    std::optional<std::string> earlierAppId;
    std::vector<std::string> categories;  // of its desktop entry
    bool normal = false;                  // an application's own window (no dialog, no furniture)
    bool resizable = false;
    bool fullScreen = false;
    Rect requested;  // its own outer frame as created (no decorations yet)
    Rect workArea;   // _NET_WORKAREA of the current desktop; empty when unknown
};

// What to do with it before it is shown.
enum class PreMapPlacement { none, fillWorkArea };

class PreMapPlacer {
public:
    using Decide = std::function<PreMapPlacement(const PreMapWindow&)>;

    // Empty display name: $DISPLAY. `entries` must outlive this object.
    PreMapPlacer(const std::string& displayName, DesktopEntries& entries, Decide decide);
    ~PreMapPlacer();
    PreMapPlacer(const PreMapPlacer&) = delete;
    PreMapPlacer& operator=(const PreMapPlacer&) = delete;

    bool isConnected() const;
    // Whether the manager of this _NET_WM_NAME maps a window whose state asks for maximized at
    // its work area, with the frame inside it.
    static bool honoursStateBeforeMap(std::string_view managerName);
    // Starts watching: windows created after it returns are seen from their creation. Call once.
    void start();
    // Stops the reader; nothing is written afterwards. Safe to call more than once.
    void stop();

    // Windows given the work area before their map (and not withdrawn from it since).
    std::uint64_t placedCount() const { return placed.load(); }

private:
    struct Pending {
        Rect requested;
        bool stateWritten = false;  // the maximize atoms this object added are on the window
        bool withdrew = false;      // they were, and a later fact took them off again
    };

    void onEvent(const xcb_generic_event_t* ev);
    // Applies one event to `pending`; windows whose facts may have changed join toConsider.
    void note(const xcb_generic_event_t* ev);
    void noteToConsider(xcb_window_t window);
    // Reads the window's properties, decides and writes or withdraws the state.
    void consider(xcb_window_t window, Pending& pending);
    bool watchedProperty(xcb_atom_t atom) const;
    // The manager has taken the window on (reparented or mapped it): makes sure it stands in
    // the state the decision ended at, and forgets it.
    void taken(xcb_window_t window);
    // Asks the manager to add or remove the maximize state of a managed window.
    void sendState(xcb_window_t window, bool maximize);
    // Grabs the server while new windows are read and decided (see holdServer), and lets go.
    void holdServer();
    // Notes which manager runs (the window its _NET_SUPPORTING_WM_CHECK names).
    void learnManager(std::uint32_t checkWindow);
    void releaseServer();

    XConnection& conn() { return reader.connection(); }

    X11EventThread reader;
    DesktopEntries& entries;
    DesktopEntryLookups lookups;
    ApplicationIndex identities;  // identifies a window as the window cache does
    Decide decide;
    std::unordered_map<xcb_window_t, Pending> pending;  // reader thread only, as the next
    std::vector<xcb_window_t> toConsider;
    std::atomic<std::uint64_t> placed{0};
    std::uint32_t managerCheckWindow = 0;  // reader thread only, as the next
    bool honoursState = false;
    bool serverHeld = false;  // reader thread only
};

}  // namespace ostrel
