// One XCB connection with the atoms this program uses, the extension facts it relies on, and
// counters of the requests and round trips made on it. A failed connection stays usable as an
// object: ok() is false and every caller treats that as "nothing there".
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/PropertyDecoders.h"

namespace ostrel {

// What a connection cost, readable from any thread (the benchmarks read it).
struct X11Counters {
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> roundTrips{0};
};

struct XAtoms {
    xcb_atom_t UTF8_STRING = 0, COMPOUND_TEXT = 0, WM_STATE = 0, WM_CHANGE_STATE = 0, WM_PROTOCOLS = 0;
    xcb_atom_t _NET_SUPPORTED = 0, _NET_SUPPORTING_WM_CHECK = 0, _NET_CLIENT_LIST = 0,
               _NET_CLIENT_LIST_STACKING = 0, _NET_ACTIVE_WINDOW = 0, _NET_WORKAREA = 0,
               _NET_CURRENT_DESKTOP = 0, _NET_MOVERESIZE_WINDOW = 0, _NET_WM_NAME = 0, _NET_WM_PID = 0,
               _NET_WM_WINDOW_TYPE = 0, _NET_WM_STATE = 0, _NET_WM_ALLOWED_ACTIONS = 0,
               _NET_FRAME_EXTENTS = 0, _NET_WM_STRUT = 0, _NET_WM_STRUT_PARTIAL = 0;
    xcb_atom_t _NET_WM_WINDOW_TYPE_NORMAL = 0, _NET_WM_WINDOW_TYPE_DIALOG = 0,
               _NET_WM_WINDOW_TYPE_UTILITY = 0, _NET_WM_WINDOW_TYPE_TOOLBAR = 0, _NET_WM_WINDOW_TYPE_MENU = 0,
               _NET_WM_WINDOW_TYPE_SPLASH = 0, _NET_WM_WINDOW_TYPE_DOCK = 0, _NET_WM_WINDOW_TYPE_DESKTOP = 0,
               _NET_WM_WINDOW_TYPE_NOTIFICATION = 0, _NET_WM_WINDOW_TYPE_TOOLTIP = 0,
               _NET_WM_WINDOW_TYPE_POPUP_MENU = 0, _NET_WM_WINDOW_TYPE_DROPDOWN_MENU = 0,
               _NET_WM_WINDOW_TYPE_COMBO = 0, _NET_WM_WINDOW_TYPE_DND = 0;
    xcb_atom_t _NET_WM_STATE_FULLSCREEN = 0, _NET_WM_STATE_HIDDEN = 0, _NET_WM_STATE_MAXIMIZED_VERT = 0,
               _NET_WM_STATE_MAXIMIZED_HORZ = 0, _NET_WM_STATE_MODAL = 0, _NET_WM_STATE_SKIP_TASKBAR = 0;
    xcb_atom_t _NET_WM_ACTION_MOVE = 0, _NET_WM_ACTION_RESIZE = 0;
    xcb_atom_t _GTK_FRAME_EXTENTS = 0, _GTK_APPLICATION_ID = 0, _KDE_NET_WM_DESKTOP_FILE = 0, EDID = 0,
               OSTREL_WAKE = 0;
};

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter<T>>;

// A property reply together with a bounded view of its value.
struct PropertyValue {
    XReply<xcb_get_property_reply_t> reply;
    X11Props::RawProperty raw() const;
    bool exists() const { return reply && reply->type != XCB_ATOM_NONE; }
};

// The process of a window's client from a resource-extension reply to a query for its local
// client pid; nothing when the server does not know it or names no plausible process.
std::optional<std::int32_t> localClientPid(const xcb_res_query_client_ids_reply_t& reply);

class XConnection {
public:
    // Empty name: $DISPLAY.
    explicit XConnection(const std::string& displayName);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // Connected and no error since.
    bool ok() const;
    xcb_connection_t* get() const { return c; }
    xcb_window_t root() const { return rootWindow; }
    const xcb_setup_t* setup() const;
    const XAtoms& atoms() const { return atomTable; }
    bool hasResourceExtension() const { return resPresent; }
    bool hasRandr() const { return randrPresent; }
    std::uint8_t randrEventBase() const { return randrFirstEvent; }
    X11Counters& counters() { return stats; }

    // Book-keeping for the counters: `n` requests sent; one wait for replies.
    void sent(std::uint64_t n = 1) { stats.requests.fetch_add(n, std::memory_order_relaxed); }
    void waited() { stats.roundTrips.fetch_add(1, std::memory_order_relaxed); }

    // Property requests: at most `maxWords` 32-bit units of value are asked for.
    xcb_get_property_cookie_t requestProperty(xcb_window_t window, xcb_atom_t property,
                                              std::uint32_t maxWords);
    PropertyValue takeProperty(xcb_get_property_cookie_t cookie);
    // One property, one round trip.
    PropertyValue property(xcb_window_t window, xcb_atom_t property, std::uint32_t maxWords);
    // A GetInputFocus round trip: everything the server sent before it has then arrived.
    void sync();
    void flush();

private:
    xcb_connection_t* c = nullptr;
    xcb_window_t rootWindow = 0;
    int screenNumber = 0;
    XAtoms atomTable;
    bool resPresent = false;
    bool randrPresent = false;
    std::uint8_t randrFirstEvent = 0;
    X11Counters stats;
};

}  // namespace ostrel
