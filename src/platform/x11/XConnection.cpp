// Connecting, interning atoms in one batch, and the counted request helpers.
#include "platform/x11/XConnection.h"

#include <fcntl.h>
#include <xcb/randr.h>
#include <xcb/res.h>

#include <cstdlib>
#include <utility>

namespace ostrel {

// Gives a default RawProperty when there is no reply, when the type is None (the property does not
// exist on the window) or when the length is negative.
X11Props::RawProperty PropertyValue::raw() const {
    X11Props::RawProperty p;
    if (!reply || reply->type == XCB_ATOM_NONE) return p;
    const int length = xcb_get_property_value_length(reply.get());
    if (length < 0) return p;
    // value_len counts format-sized units; never trust it beyond the bytes really there.
    std::size_t bytes = static_cast<std::size_t>(length);
    // In an xcb reply a 32-bit item takes 4 bytes, unlike Xlib, which hands such items out as
    // longs. Formats other than 32 and 16 are read as single bytes.
    const std::size_t unit = reply->format == 32 ? 4 : reply->format == 16 ? 2 : 1;
    // Drops a trailing partial item, so decoders can step by whole units: 10 bytes at format 32
    // become 8.
    bytes -= bytes % unit;
    p.type = reply->type;
    p.format = reply->format;
    p.bytes = {static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get())), bytes};
    return p;
}

XConnection::XConnection(const std::string& displayName) {
    // A null name makes xcb read $DISPLAY. The call also fills screenNumber from the display name,
    // so ":0.1" gives 1.
    c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect reports failure through an error state on a non-null object, so the null test
    // alone would miss it. Returning here leaves rootWindow at 0, which keeps ok() false.
    if (!c || xcb_connection_has_error(c)) return;
    // Children this program starts must not inherit the connection.
    const int fd = xcb_get_file_descriptor(c);
    // The current flags are read first so that setting close-on-exec keeps the others.
    if (fd >= 0) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);

    const xcb_setup_t* s = xcb_get_setup(c);
    auto it = xcb_setup_roots_iterator(s);
    // Screens can only be reached by stepping: screen 1 takes one step from the first. If the
    // server has fewer screens than the number asks for, rem runs out, rootWindow stays 0 and ok()
    // is false.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    rootWindow = it.data->root;

    // Each entry pairs a slot in atomTable with the name to intern. A new atom needs a field in
    // XAtoms and a line here; without the line its slot stays 0.
    std::pair<xcb_atom_t*, const char*> names[] = {
        {&atomTable.UTF8_STRING, "UTF8_STRING"},
        {&atomTable.COMPOUND_TEXT, "COMPOUND_TEXT"},
        {&atomTable.WM_STATE, "WM_STATE"},
        {&atomTable.WM_CHANGE_STATE, "WM_CHANGE_STATE"},
        {&atomTable.WM_PROTOCOLS, "WM_PROTOCOLS"},
        {&atomTable._NET_SUPPORTED, "_NET_SUPPORTED"},
        {&atomTable._NET_SUPPORTING_WM_CHECK, "_NET_SUPPORTING_WM_CHECK"},
        {&atomTable._NET_CLIENT_LIST, "_NET_CLIENT_LIST"},
        {&atomTable._NET_CLIENT_LIST_STACKING, "_NET_CLIENT_LIST_STACKING"},
        {&atomTable._NET_ACTIVE_WINDOW, "_NET_ACTIVE_WINDOW"},
        {&atomTable._NET_WORKAREA, "_NET_WORKAREA"},
        {&atomTable._NET_CURRENT_DESKTOP, "_NET_CURRENT_DESKTOP"},
        {&atomTable._NET_MOVERESIZE_WINDOW, "_NET_MOVERESIZE_WINDOW"},
        {&atomTable._NET_WM_NAME, "_NET_WM_NAME"},
        {&atomTable._NET_WM_PID, "_NET_WM_PID"},
        {&atomTable._NET_WM_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE"},
        {&atomTable._NET_WM_STATE, "_NET_WM_STATE"},
        {&atomTable._NET_WM_ALLOWED_ACTIONS, "_NET_WM_ALLOWED_ACTIONS"},
        {&atomTable._NET_FRAME_EXTENTS, "_NET_FRAME_EXTENTS"},
        {&atomTable._NET_WM_STRUT, "_NET_WM_STRUT"},
        {&atomTable._NET_WM_STRUT_PARTIAL, "_NET_WM_STRUT_PARTIAL"},
        {&atomTable._NET_WM_WINDOW_TYPE_NORMAL, "_NET_WM_WINDOW_TYPE_NORMAL"},
        {&atomTable._NET_WM_WINDOW_TYPE_DIALOG, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {&atomTable._NET_WM_WINDOW_TYPE_UTILITY, "_NET_WM_WINDOW_TYPE_UTILITY"},
        {&atomTable._NET_WM_WINDOW_TYPE_TOOLBAR, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
        {&atomTable._NET_WM_WINDOW_TYPE_MENU, "_NET_WM_WINDOW_TYPE_MENU"},
        {&atomTable._NET_WM_WINDOW_TYPE_SPLASH, "_NET_WM_WINDOW_TYPE_SPLASH"},
        {&atomTable._NET_WM_WINDOW_TYPE_DOCK, "_NET_WM_WINDOW_TYPE_DOCK"},
        {&atomTable._NET_WM_WINDOW_TYPE_DESKTOP, "_NET_WM_WINDOW_TYPE_DESKTOP"},
        {&atomTable._NET_WM_WINDOW_TYPE_NOTIFICATION, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
        {&atomTable._NET_WM_WINDOW_TYPE_TOOLTIP, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
        {&atomTable._NET_WM_WINDOW_TYPE_POPUP_MENU, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
        {&atomTable._NET_WM_WINDOW_TYPE_DROPDOWN_MENU, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"},
        {&atomTable._NET_WM_WINDOW_TYPE_COMBO, "_NET_WM_WINDOW_TYPE_COMBO"},
        {&atomTable._NET_WM_WINDOW_TYPE_DND, "_NET_WM_WINDOW_TYPE_DND"},
        {&atomTable._NET_WM_STATE_FULLSCREEN, "_NET_WM_STATE_FULLSCREEN"},
        {&atomTable._NET_WM_STATE_HIDDEN, "_NET_WM_STATE_HIDDEN"},
        {&atomTable._NET_WM_STATE_MAXIMIZED_VERT, "_NET_WM_STATE_MAXIMIZED_VERT"},
        {&atomTable._NET_WM_STATE_MAXIMIZED_HORZ, "_NET_WM_STATE_MAXIMIZED_HORZ"},
        {&atomTable._NET_WM_STATE_MODAL, "_NET_WM_STATE_MODAL"},
        {&atomTable._NET_WM_STATE_SKIP_TASKBAR, "_NET_WM_STATE_SKIP_TASKBAR"},
        {&atomTable._NET_WM_ACTION_MOVE, "_NET_WM_ACTION_MOVE"},
        {&atomTable._NET_WM_ACTION_RESIZE, "_NET_WM_ACTION_RESIZE"},
        {&atomTable._GTK_FRAME_EXTENTS, "_GTK_FRAME_EXTENTS"},
        {&atomTable._GTK_APPLICATION_ID, "_GTK_APPLICATION_ID"},
        {&atomTable._KDE_NET_WM_DESKTOP_FILE, "_KDE_NET_WM_DESKTOP_FILE"},
        {&atomTable.EDID, "EDID"},
        {&atomTable.OSTREL_WAKE, "_OSTREL_WAKE"},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (auto& [slot, name] : names) {
        // The 0 is only_if_exists, so the server creates names it does not know yet. Replies are
        // not read in this loop, which lets all the names share one wait instead of one each.
        cookies.push_back(
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name));
    }
    sent(cookies.size());
    // xcb caches this data and owns it, so the pointers stay plain and must not be freed, unlike
    // the XReply values below.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    waited();
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        // cookies[i] belongs to names[i], since both were filled in the same order. A failed
        // request leaves its slot at 0, which is XCB_ATOM_NONE.
        XReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
        if (r) *names[i].first = r->atom;
    }
    resPresent = res && res->present;
    if (randr && randr->present) {
        randrPresent = true;
        // Stays set even if the version check below clears randrPresent, so hasRandr() has to be
        // asked before this base is used.
        randrFirstEvent = randr->first_event;
        // RRGetMonitors needs the client to announce 1.5.
        auto vc = xcb_randr_query_version(c, 1, 5);
        sent();
        waited();
        XReply<xcb_randr_query_version_reply_t> v(xcb_randr_query_version_reply(c, vc, nullptr));
        // The major number decides first: 1.5, 1.6 and 2.0 pass, 1.4 does not, and a missing reply
        // counts as not present.
        randrPresent = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }
    if (resPresent) {
        // Version 1.2 is the first with QueryClientIds, whose replies localClientPid reads.
        auto vc = xcb_res_query_version(c, 1, 2);
        sent();
        waited();
        XReply<xcb_res_query_version_reply_t> v(xcb_res_query_version_reply(c, vc, nullptr));
        resPresent = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
    }
}

// A connection that failed to open is also an object that xcb_disconnect must release, so only
// null is skipped.
XConnection::~XConnection() {
    if (c) xcb_disconnect(c);
}

// An xcb connection error is permanent, so once this turns false through one it stays false. A
// missing screen gives false even though the connection itself works.
bool XConnection::ok() const { return c && rootWindow != 0 && xcb_connection_has_error(c) == 0; }

const xcb_setup_t* XConnection::setup() const { return c ? xcb_get_setup(c) : nullptr; }

// Only queues the request. Several can be queued before the first takeProperty, so that they share
// one wait, which the caller counts with waited(). The value is read from its start and cut at the
// limit: maxWords 256 gives at most 1024 bytes.
xcb_get_property_cookie_t XConnection::requestProperty(xcb_window_t window, xcb_atom_t property,
                                                       std::uint32_t maxWords) {
    sent();
    return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxWords);
}

// Blocks until the reply is there. A failed request gives a null reply, for which exists() is
// false and raw() is empty; the error itself is dropped here.
PropertyValue XConnection::takeProperty(xcb_get_property_cookie_t cookie) {
    return PropertyValue{XReply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr))};
}

PropertyValue XConnection::property(xcb_window_t window, xcb_atom_t prop, std::uint32_t maxWords) {
    if (!ok()) return {};
    auto cookie = requestProperty(window, prop, maxWords);
    waited();
    return takeProperty(cookie);
}

void XConnection::sync() {
    if (!ok()) return;
    sent();
    waited();
    // The server handles a client's requests in order, so this reply also shows that the requests
    // queued earlier were processed.
    XReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// xcb buffers requests, so one without a reply may otherwise wait unsent until something else
// flushes.
void XConnection::flush() {
    if (c) xcb_flush(c);
}

// When several entries qualify, the last one wins.
std::optional<std::int32_t> localClientPid(const xcb_res_query_client_ids_reply_t& reply) {
    std::optional<std::int32_t> pid;
    for (auto it = xcb_res_query_client_ids_ids_iterator(&reply); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        // An entry without value words has nothing to read, so this must come before the
        // dereference.
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        const std::uint32_t value = *xcb_res_client_id_value_value(it.data);
        // 0 names no process, and larger values do not fit the signed result: 0xFFFFFFFF would
        // turn into -1.
        if (value > 0 && value <= 0x7FFFFFFF) pid = static_cast<std::int32_t>(value);
    }
    return pid;
}

}  // namespace ostrel
