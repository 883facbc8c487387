// Every client window the manager lists, with its properties and geometry, kept true by the
// server's events: ConfigureNotify of a client or its frame carries the geometry, PropertyNotify
// marks a property to fetch again, ReparentNotify and DestroyNotify of a frame mark the frame to
// find again, and the root's PropertyNotify marks the client list, the active window and the
// manager's supported list. Batched fetches (WindowFetch.cpp) fill in what events cannot carry.
//
// Threads: any. One lock of the cache's own guards its state; it is held while events are
// taken in and for the round trips of a fetch, never while a writer waits for an answer, so a
// question from the menu waits at most for one fetch. Every event on the connection is taken in
// under that lock, by whichever thread reads it, so the writer learns of its answers (answerOf)
// whoever read them.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "platform/x11/ApplicationIndex.h"
#include "platform/x11/ClientWindow.h"
#include "platform/x11/WindowProperties.h"
#include "platform/x11/XRequests.h"

namespace ostrel {

// The latest ConfigureNotify of a window that told something: it changed the cached geometry,
// or it was the manager's own notice (synthetic).
struct ConfigureAnswer {
    std::uint32_t sequence = 0;
    std::chrono::steady_clock::time_point heardAt;
    // The outer frames the latest changes left the window at while frame and client agreed,
    // oldest first: a writer that looks only after someone else moved the window again still
    // sees that its request was carried out.
    struct Stood {
        std::uint32_t sequence = 0;
        Rect frame;
    };
    static constexpr std::size_t framesKept = 8;
    std::vector<Stood> stood;
};

class WindowCache {
public:
    using Windows = std::unordered_map<xcb_window_t, ClientWindow>;

    // What a reader sees, under the cache's lock, for the length of one read.
    class View {
    public:
        const ClientWindow* window(xcb_window_t id) const;
        const ClientWindow* clientOfFrame(xcb_window_t frame) const;
        const std::vector<xcb_window_t>& clientList() const { return cache.clientList; }
        xcb_window_t activeWindow() const { return cache.activeWindow; }
        // Root coordinates of the top-left of the primary monitor, where attribute space starts.
        Point axOrigin() const { return cache.axOriginPoint; }
        std::int32_t pidOf(const ClientWindow& window) const { return cache.index.pidOf(window); }
        const std::vector<ApplicationWindows>& applications() const {
            return cache.index.applications(cache.clientList, cache.windows);
        }

    private:
        friend class WindowCache;
        explicit View(WindowCache& c) : cache(c) {}
        WindowCache& cache;
    };

    // What the writer needs of one window now: its state (absent when it is gone), and the
    // latest answer heard of it.
    struct Probe {
        std::optional<ClientWindow> window;
        std::optional<ConfigureAnswer> answer;
        bool stale = false;  // events said its geometry or frame changed in ways not yet fetched
    };

    // Selects the root's events. `requests` and `index` must outlive this object.
    WindowCache(XRequests& requests, ApplicationIndex& index);

    // The per-tick refresh: takes in the events received, makes one round trip so that
    // everything the server sent has arrived, and fetches what the events marked (nothing when
    // nothing changed).
    void refresh();
    // Takes in the events already received, without a request.
    void takeInEvents();

    // Runs `read(const View&)` under the lock and returns its result.
    template <typename Read>
    auto read(Read&& read) {
        std::lock_guard lock(mutex);
        return read(View(*this));
    }

    // The window as it stands: events taken in first, and its geometry fetched at once when
    // events said it changed; absent when the window is not cached.
    std::optional<ClientWindow> current(xcb_window_t window);
    // The window, its latest answer, and whether its geometry waits for a fetch; no request.
    Probe probe(xcb_window_t window);
    // Fetches the window's geometry and frame extents now (two round trips at most).
    void fetchGeometry(xcb_window_t window);
    Point axOrigin();
    // Whether the manager lists _NET_MOVERESIZE_WINDOW in _NET_SUPPORTED (a manager that lists
    // nothing counts as listing it); read once, and again after the root's manager properties
    // change.
    bool managerMovesByMessage();

private:
    // What the events said has changed since it was last fetched.
    struct Dirt {
        std::uint32_t props = 0;  // bit per row of windowProperties
        bool geometry = false;
        bool frame = false;  // find the frame again (the window was reparented)
        bool any() const { return props != 0 || geometry || frame; }
    };
    struct Ancestor {
        xcb_window_t client, candidate;
    };
    struct FetchRound;

    // Caller holds `mutex` for everything below.
    void drainLocked();
    void processEvent(const xcb_generic_event_t* event);
    void processConfigure(const xcb_configure_notify_event_t& event, bool synthetic, std::uint32_t sequence);
    void processMapping(xcb_window_t event, xcb_window_t window, bool mapped, std::uint32_t sequence);
    void processProperty(const xcb_property_notify_event_t& event, std::uint32_t sequence);
    bool stale(xcb_window_t window, std::size_t slot, std::uint32_t sequence) const;
    ClientWindow* client(xcb_window_t id);
    ClientWindow* frameClient(xcb_window_t frame);
    bool anyDirt() const;
    void fetchGeometryLocked(xcb_window_t window);

    // WindowFetch.cpp: fetches what the dirt asks for, everything or only one window's.
    void fetchDirty(xcb_window_t only = 0);
    bool sendRound(FetchRound& round, xcb_window_t only, std::vector<Ancestor>& resolving);
    void takeRoot(FetchRound& round);
    void takeNewWindows(FetchRound& round, std::vector<Ancestor>& resolving);
    void takeProperties(FetchRound& round);
    void takeAncestors(FetchRound& round, std::vector<Ancestor>& resolving);
    void takeGeometries(FetchRound& round);
    // The window's frame is `frame`, a child of the root, with this geometry; the client's
    // origin stands at `clientInside` within the frame's border, and the frame is mapped or not.
    void setFrame(ClientWindow& window, xcb_window_t frame, const xcb_get_geometry_reply_t& geometry,
                  Point clientInside, bool mapped);
    void applyProperty(ClientWindow& window, std::size_t row, const PropertyValue& value);
    void setClientList(const std::vector<xcb_window_t>& list);
    void forget(xcb_window_t window);

    mutable std::mutex mutex;
    XRequests& requests;
    ApplicationIndex& index;

    Windows windows;
    std::unordered_map<xcb_window_t, xcb_window_t> frameToClient;
    std::unordered_map<xcb_window_t, Dirt> dirt;
    std::unordered_map<xcb_window_t, ConfigureAnswer> answers;
    std::vector<xcb_window_t> clientList;
    std::vector<xcb_window_t> pendingNew;
    // Sequence number of the fetch that last read a window's properties (one slot a row),
    // client geometry (clientSlot) and frame geometry (frameSlot); events older than it describe
    // changes the fetch already saw.
    static constexpr std::size_t clientSlot = windowPropertyCount, frameSlot = windowPropertyCount + 1;
    std::unordered_map<xcb_window_t, std::array<std::uint32_t, windowPropertyCount + 2>> fetchedAt;
    xcb_window_t activeWindow = 0;
    bool clientListDirty = true;
    bool activeDirty = true;
    bool monitorsDirty = true;
    Point axOriginPoint;
    std::optional<bool> movesByMessage;  // unknown until asked, and again after a change
};

}  // namespace ostrel
