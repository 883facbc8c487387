// The table of kept properties and their decoders.
#include "platform/x11/WindowProperties.h"

#include <utility>

namespace ostrel {

namespace {

// Titles, classes and names of desktop entries may be long; lists of atoms and numbers are not.
constexpr std::uint32_t textWords = 1024;
// Counts are 32-bit words: 64 atoms or numbers here, 4096 bytes for textWords. The longest
// fixed-size values fit, 18 words of size hints and 12 of a partial strut.
constexpr std::uint32_t listWords = 64;

}  // namespace

// The outer loop walks the window's list and the inner one the table, so the list's order decides:
// an unfamiliar atom, then dialog, then normal gives dialog.
WindowType windowTypeOf(const std::vector<std::uint32_t>& types, const XAtoms& a, WindowType unknown) {
    if (types.empty()) return WindowType::none;
    // Built on each call because atoms get their numbers from the server at run time. Types mapped
    // to other are known ones, so they end the search: tooltip before normal gives other, not
    // normal.
    const std::pair<xcb_atom_t, WindowType> known[] = {
        {a._NET_WM_WINDOW_TYPE_NORMAL, WindowType::normal},
        {a._NET_WM_WINDOW_TYPE_DIALOG, WindowType::dialog},
        {a._NET_WM_WINDOW_TYPE_UTILITY, WindowType::utility},
        {a._NET_WM_WINDOW_TYPE_TOOLBAR, WindowType::toolbar},
        {a._NET_WM_WINDOW_TYPE_MENU, WindowType::menu},
        {a._NET_WM_WINDOW_TYPE_SPLASH, WindowType::splash},
        {a._NET_WM_WINDOW_TYPE_DOCK, WindowType::dock},
        {a._NET_WM_WINDOW_TYPE_DESKTOP, WindowType::desktop},
        {a._NET_WM_WINDOW_TYPE_NOTIFICATION, WindowType::other},
        {a._NET_WM_WINDOW_TYPE_TOOLTIP, WindowType::other},
        {a._NET_WM_WINDOW_TYPE_POPUP_MENU, WindowType::other},
        {a._NET_WM_WINDOW_TYPE_DROPDOWN_MENU, WindowType::other},
        {a._NET_WM_WINDOW_TYPE_COMBO, WindowType::other},
        {a._NET_WM_WINDOW_TYPE_DND, WindowType::other},
    };
    // The list is in order of preference: the first type this program knows counts.
    for (xcb_atom_t t : types) {
        // An atom that is none must not match, or a zero in the window's list would pass for a
        // real type.
        for (const auto& [atom, kind] : known)
            if (atom != XCB_ATOM_NONE && atom == t) return kind;
    }
    return unknown;
}

namespace {

void applyType(ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) {
    // A type this program does not know counts as none: the window is judged by its other facts.
    const auto list = X11Props::words(raw, XCB_ATOM_ATOM);
    // Written in both cases, so a removed property takes the old type with it.
    w.type = list ? windowTypeOf(*list, a, WindowType::none) : WindowType::none;
}

void applyState(ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) {
    // The property holds the whole state, so start again from the defaults: a state missing from
    // the new list must not linger from the old one.
    w.states = {};
    auto list = X11Props::words(raw, XCB_ATOM_ATOM);
    if (!list) return;
    for (xcb_atom_t s : *list) {
        if (s == XCB_ATOM_NONE) continue;
        if (s == a._NET_WM_STATE_FULLSCREEN) w.states.fullscreen = true;
        if (s == a._NET_WM_STATE_HIDDEN) w.states.hidden = true;
        if (s == a._NET_WM_STATE_MAXIMIZED_VERT) w.states.maximizedVert = true;
        if (s == a._NET_WM_STATE_MAXIMIZED_HORZ) w.states.maximizedHorz = true;
        if (s == a._NET_WM_STATE_MODAL) w.states.modal = true;
        if (s == a._NET_WM_STATE_SKIP_TASKBAR) w.states.skipTaskbar = true;
    }
}

void applyActions(ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) {
    w.actions = {};
    auto list = X11Props::words(raw, XCB_ATOM_ATOM);
    if (!list) return;
    w.actions.known = true;
    // Once there is a list, what it leaves out is forbidden: one naming only move gives move true
    // and resize false.
    w.actions.move = w.actions.resize = false;
    for (xcb_atom_t x : *list) {
        if (x != XCB_ATOM_NONE && x == a._NET_WM_ACTION_MOVE) w.actions.move = true;
        if (x != XCB_ATOM_NONE && x == a._NET_WM_ACTION_RESIZE) w.actions.resize = true;
    }
}

// A text property in the legacy encodings (STRING, COMPOUND_TEXT) or UTF-8.
std::optional<std::string> legacy(const X11Props::RawProperty& raw, const XAtoms& a) {
    return X11Props::legacyText(raw, a.UTF8_STRING, a.COMPOUND_TEXT);
}

}  // namespace

// The row number is shared: it is the bit in a window's dirty props, the slot in fetchedAt and
// what windowPropertyRow returns, and the 32-bit mask leaves room for 32 rows. The three flags are
// placesClient, namesApplication and groupsApplications, in that order. Raise windowPropertyCount
// with each new row: too low does not compile, too high leaves a last row with null functions,
// which windowPropertyRow would call.
const std::array<WindowProperty, windowPropertyCount> windowProperties = {{
    {"_NET_WM_WINDOW_TYPE", [](const XAtoms& a) { return a._NET_WM_WINDOW_TYPE; }, listWords, false, false,
     true, applyType},
    {"_NET_WM_STATE", [](const XAtoms& a) { return a._NET_WM_STATE; }, listWords, false, false, false,
     applyState},
    {"WM_STATE", [](const XAtoms& a) { return a.WM_STATE; }, listWords, false, false, false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) {
         w.wmState = X11Props::wmState(raw, a.WM_STATE);
     }},
    {"_NET_WM_ALLOWED_ACTIONS", [](const XAtoms& a) { return a._NET_WM_ALLOWED_ACTIONS; }, listWords, false,
     false, false, applyActions},
    {"WM_NORMAL_HINTS", [](const XAtoms&) -> xcb_atom_t { return XCB_ATOM_WM_NORMAL_HINTS; }, listWords,
     false, false, false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms&) {
         w.hints = X11Props::sizeHints(raw);
     }},
    {"_NET_FRAME_EXTENTS", [](const XAtoms& a) { return a._NET_FRAME_EXTENTS; }, listWords, true, false,
     false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms&) {
         // Falls back to default extents, so a removed property does not leave old ones behind.
         w.netExtents = X11Props::frameExtents(raw).value_or(X11Props::FrameExtents{});
     }},
    {"_GTK_FRAME_EXTENTS", [](const XAtoms& a) { return a._GTK_FRAME_EXTENTS; }, listWords, true, false,
     false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms&) {
         // Kept apart from netExtents: these margins, such as a shadow, lie inside the client's
         // own window, while those are the manager's frame around it.
         w.gtkExtents = X11Props::frameExtents(raw).value_or(X11Props::FrameExtents{});
     }},
    {"_NET_WM_NAME", [](const XAtoms& a) { return a._NET_WM_NAME; }, textWords, false, false, false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) {
         // Stored beside wmName, not over it, so losing one name leaves the other.
         w.netName = X11Props::utf8Text(raw, a.UTF8_STRING);
     }},
    {"WM_NAME", [](const XAtoms&) -> xcb_atom_t { return XCB_ATOM_WM_NAME; }, textWords, false, false, false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) { w.wmName = legacy(raw, a); }},
    {"WM_CLASS", [](const XAtoms&) -> xcb_atom_t { return XCB_ATOM_WM_CLASS; }, textWords, false, true, true,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms&) {
         w.wmClass = X11Props::wmClass(raw);
     }},
    {"WM_TRANSIENT_FOR", [](const XAtoms&) -> xcb_atom_t { return XCB_ATOM_WM_TRANSIENT_FOR; }, listWords,
     false, false, false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms&) {
         // Zero stands for no owner, as no window has id 0.
         w.transientFor = X11Props::firstWord(raw, XCB_ATOM_WINDOW).value_or(0);
     }},
    {"_NET_WM_PID", [](const XAtoms& a) { return a._NET_WM_PID; }, listWords, false, true, true,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms&) {
         // The client's own word, kept apart from the resPid that takeNewWindows gets from the X
         // server. It means something only on the host in clientMachine.
         w.netPid = X11Props::processId(raw);
     }},
    {"WM_CLIENT_MACHINE", [](const XAtoms&) -> xcb_atom_t { return XCB_ATOM_WM_CLIENT_MACHINE; }, textWords,
     false, true, true,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) {
         w.clientMachine = legacy(raw, a);
     }},
    {"_GTK_APPLICATION_ID", [](const XAtoms& a) { return a._GTK_APPLICATION_ID; }, textWords, false, true,
     true,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) {
         w.gtkApplicationId = legacy(raw, a);
     }},
    {"_KDE_NET_WM_DESKTOP_FILE", [](const XAtoms& a) { return a._KDE_NET_WM_DESKTOP_FILE; }, textWords, false,
     true, true,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms& a) {
         w.kdeDesktopFile = legacy(raw, a);
     }},
    {"_NET_WM_STRUT", [](const XAtoms& a) { return a._NET_WM_STRUT; }, listWords, false, false, false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms&) {
         w.strutReserves = X11Props::reservesSpace(X11Props::strut(raw, Size{1, 1}));
     }},
    {"_NET_WM_STRUT_PARTIAL", [](const XAtoms& a) { return a._NET_WM_STRUT_PARTIAL; }, listWords, false,
     false, false,
     [](ClientWindow& w, const X11Props::RawProperty& raw, const XAtoms&) {
         // Has its own flag, so that dropping one of the two strut properties does not cancel the
         // other.
         w.strutPartialReserves = X11Props::reservesSpace(X11Props::strutPartial(raw));
     }},
}};

// Asks each row for its atom in turn and gives the first match. None is refused first, since a row
// whose atom is none would match it.
std::optional<std::size_t> windowPropertyRow(xcb_atom_t atom, const XAtoms& atoms) {
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    for (std::size_t row = 0; row < windowProperties.size(); ++row)
        if (windowProperties[row].atom(atoms) == atom) return row;
    return std::nullopt;
}

}  // namespace ostrel
