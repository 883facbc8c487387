// Watching new top-level windows until their map, and the state written on them meanwhile.
#include "platform/x11/PreMapPlacer.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <cctype>

#include "platform/x11/ClientWindow.h"
#include "platform/x11/WindowProperties.h"

namespace ostrel {

namespace {

constexpr std::uint32_t textWords = 1024;
constexpr std::uint32_t listWords = 64;

}  // namespace

bool PreMapPlacer::honoursStateBeforeMap(std::string_view managerName) {
    std::string lower(managerName);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    return lower.rfind("openbox", 0) == 0 || lower.rfind("xfwm4", 0) == 0;
}

namespace {

std::string localHostName() {
    char host[256] = {};
    return ::gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
}

}  // namespace

PreMapPlacer::PreMapPlacer(const std::string& displayName, DesktopEntries& e, Decide d)
    : reader(displayName),
      entries(e),
      lookups(e),
      identities(lookups, localHostName(), 0),
      decide(std::move(d)) {}

PreMapPlacer::~PreMapPlacer() { stop(); }

bool PreMapPlacer::isConnected() const { return reader.connection().ok(); }

void PreMapPlacer::start() {
    if (!conn().ok()) return;
    // The first look-up indexes the desktop entries; done here, not while a window waits.
    entries.idForWindowClass("");
    const PropertyValue check = conn().property(conn().root(), conn().atoms()._NET_SUPPORTING_WM_CHECK, 1);
    learnManager(X11Props::firstWord(check.raw(), XCB_ATOM_WINDOW).value_or(0));
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Waited for: every window created once start() has returned is seen from its creation.
    const xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(conn().get(), conn().root(), XCB_CW_EVENT_MASK, &mask);
    conn().sent();
    if (xcb_generic_error_t* error = xcb_request_check(conn().get(), selected)) std::free(error);
    conn().waited();
    reader.start([this](const xcb_generic_event_t* ev) { onEvent(ev); }, [] {});
}

void PreMapPlacer::stop() { reader.stop(); }

void PreMapPlacer::learnManager(std::uint32_t checkWindow) {
    if (checkWindow == managerCheckWindow) return;
    // Another manager (or the first one): which it is decides whether its state is honoured.
    const XAtoms& a = conn().atoms();
    const std::string name =
        checkWindow == 0
            ? std::string()
            : X11Props::utf8Text(conn().property(checkWindow, a._NET_WM_NAME, textWords).raw(), a.UTF8_STRING)
                  .value_or("");
    honoursState = honoursStateBeforeMap(name);
    // A manager names its check window a moment after it announces it: until the name is there,
    // it is asked again at the next window.
    managerCheckWindow = name.empty() ? 0 : checkWindow;
    if (managerCheckWindow != 0) {
        // A manager that ends leaves its check window's id on the root: its end is told by the
        // window's destruction, after which nothing is held or written until another is known.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn().get(), managerCheckWindow, XCB_CW_EVENT_MASK, &mask);
        conn().sent();
    }
}

bool PreMapPlacer::watchedProperty(xcb_atom_t atom) const {
    const XAtoms& a = reader.connection().atoms();
    return atom == XCB_ATOM_WM_CLASS || atom == XCB_ATOM_WM_TRANSIENT_FOR ||
           atom == XCB_ATOM_WM_NORMAL_HINTS || atom == a._NET_WM_WINDOW_TYPE || atom == a._NET_WM_STATE ||
           atom == a._NET_WM_PID || atom == a._GTK_APPLICATION_ID || atom == a._KDE_NET_WM_DESKTOP_FILE ||
           atom == a._NET_WM_STRUT || atom == a._NET_WM_STRUT_PARTIAL;
}

void PreMapPlacer::onEvent(const xcb_generic_event_t* ev) {
    // Every event already sent is taken first and each window then read once: a client sets a
    // handful of properties right before its map, and a read per property would put the one
    // that matters behind the others' round trips.
    toConsider.clear();
    note(ev);
    while (xcb_generic_event_t* more = xcb_poll_for_event(conn().get())) {
        note(more);
        std::free(more);
    }
    for (xcb_window_t w : toConsider) {
        auto it = pending.find(w);
        if (it != pending.end()) consider(w, it->second);
    }
    releaseServer();
}

void PreMapPlacer::holdServer() {
    // A client that creates, describes and maps its window in one go has its map request on
    // the manager's queue as this object learns of the window. Held from here until the
    // decision is written, the server answers the manager's reads of the window only after the
    // write: the manager takes the window on in the state decided for it. The hold lasts one
    // round trip of reads, asked in one go, and is taken only under a manager that honours the
    // state (nothing is written under the others).
    if (serverHeld || !honoursState) return;
    xcb_grab_server(conn().get());
    conn().sent();
    conn().flush();
    serverHeld = true;
}

void PreMapPlacer::releaseServer() {
    if (!serverHeld) return;
    xcb_ungrab_server(conn().get());
    conn().sent();
    conn().flush();
    serverHeld = false;
}

void PreMapPlacer::noteToConsider(xcb_window_t window) {
    if (std::find(toConsider.begin(), toConsider.end(), window) == toConsider.end())
        toConsider.push_back(window);
}

void PreMapPlacer::note(const xcb_generic_event_t* ev) {
    const std::uint8_t type = ev->response_type & 0x7F;
    switch (type) {
        case XCB_CREATE_NOTIFY: {
            auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(ev);
            if (e->parent != conn().root() || e->override_redirect) return;
            const double b = e->border_width;
            auto [it, fresh] = pending.try_emplace(
                e->window, Pending{Rect(e->x, e->y, e->width + 2 * b, e->height + 2 * b)});
            if (!fresh) return;
            holdServer();
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(conn().get(), e->window, XCB_CW_EVENT_MASK, &mask);
            conn().sent();
            noteToConsider(e->window);
            return;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            auto it = pending.find(e->window);
            if (it != pending.end() && watchedProperty(e->atom)) noteToConsider(e->window);
            return;
        }
        case XCB_MAP_NOTIFY: {
            taken(reinterpret_cast<const xcb_map_notify_event_t*>(ev)->window);
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            taken(reinterpret_cast<const xcb_reparent_notify_event_t*>(ev)->window);
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window;
            pending.erase(gone);
            if (gone == managerCheckWindow) {
                managerCheckWindow = 0;
                honoursState = false;
            }
            return;
        }
        default:
            return;  // errors for windows that went meanwhile among them
    }
}

void PreMapPlacer::taken(xcb_window_t window) {
    auto it = pending.find(window);
    if (it == pending.end()) return;
    // A fact that arrived in the same burst as the map (a dialog's type right after its class)
    // is judged before the manager is told anything: the decision must be the latest one.
    if (auto queued = std::find(toConsider.begin(), toConsider.end(), window); queued != toConsider.end()) {
        toConsider.erase(queued);
        consider(window, it->second);
        it = pending.find(window);
        if (it == pending.end()) return;
    }
    // The manager read the state when it took the window on, which may have been before this
    // object's latest write reached the server: a client that sets its properties and maps in
    // one go is taken on at once. The manager is now asked, as the protocol for mapped windows
    // has it, for the state the decision ended at; it does nothing when the window is in it.
    if (it->second.stateWritten) {
        sendState(window, true);
    } else if (it->second.withdrew) {
        sendState(window, false);
    }
    pending.erase(it);
    conn().flush();
}

void PreMapPlacer::sendState(xcb_window_t window, bool maximize) {
    const XAtoms& a = conn().atoms();
    xcb_client_message_event_t msg{};
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = window;
    msg.type = a._NET_WM_STATE;
    msg.data.data32[0] = maximize ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    msg.data.data32[1] = a._NET_WM_STATE_MAXIMIZED_VERT;
    msg.data.data32[2] = a._NET_WM_STATE_MAXIMIZED_HORZ;
    msg.data.data32[3] = 2;  // from a pager or other tool: not the application's own request
    xcb_send_event(conn().get(), 0, conn().root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&msg));
    conn().sent();
}

void PreMapPlacer::consider(xcb_window_t id, Pending& p) {
    xcb_connection_t* c = conn().get();
    const XAtoms& a = conn().atoms();
    enum Slot {
        type,
        state,
        hints,
        wmClass,
        transient,
        pid,
        machine,
        gtkId,
        kdeFile,
        strut,
        strutPartial,
        count
    };
    const xcb_atom_t atoms[count] = {
        a._NET_WM_WINDOW_TYPE,      a._NET_WM_STATE, XCB_ATOM_WM_NORMAL_HINTS,   XCB_ATOM_WM_CLASS,
        XCB_ATOM_WM_TRANSIENT_FOR,  a._NET_WM_PID,   XCB_ATOM_WM_CLIENT_MACHINE, a._GTK_APPLICATION_ID,
        a._KDE_NET_WM_DESKTOP_FILE, a._NET_WM_STRUT, a._NET_WM_STRUT_PARTIAL};
    xcb_get_property_cookie_t cookies[count];
    for (int s = 0; s < count; ++s) {
        const bool text = s == wmClass || s == machine || s == gtkId || s == kdeFile;
        cookies[s] = conn().requestProperty(id, atoms[s], text ? textWords : listWords);
    }
    const auto desktopCookie = conn().requestProperty(conn().root(), a._NET_CURRENT_DESKTOP, 1);
    const auto areaCookie = conn().requestProperty(conn().root(), a._NET_WORKAREA, 1024);
    const auto checkCookie = conn().requestProperty(conn().root(), a._NET_SUPPORTING_WM_CHECK, 1);
    std::optional<xcb_res_query_client_ids_cookie_t> resCookie;
    if (conn().hasResourceExtension()) {
        xcb_res_client_id_spec_t spec{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        resCookie = xcb_res_query_client_ids(c, 1, &spec);
        conn().sent();
    }
    PropertyValue values[count];
    for (int s = 0; s < count; ++s) values[s] = conn().takeProperty(cookies[s]);
    const PropertyValue desktop = conn().takeProperty(desktopCookie);
    const PropertyValue area = conn().takeProperty(areaCookie);
    const PropertyValue check = conn().takeProperty(checkCookie);
    std::optional<std::int32_t> resPid;
    if (resCookie) {
        XReply<xcb_res_query_client_ids_reply_t> ids(xcb_res_query_client_ids_reply(c, *resCookie, nullptr));
        if (ids) resPid = localClientPid(*ids);
    }
    conn().waited();
    if (!values[wmClass].reply) return;  // the window went meanwhile
    const std::uint32_t checkWindow = X11Props::firstWord(check.raw(), XCB_ATOM_WINDOW).value_or(0);
    learnManager(checkWindow);
    if (!honoursState && !p.stateWritten) return;

    ClientWindow w;
    w.id = id;
    // Before the map, a type this program does not know counts as "other": never filled.
    if (auto list = X11Props::words(values[type].raw(), XCB_ATOM_ATOM))
        w.type = windowTypeOf(*list, a, WindowType::other);
    std::vector<xcb_atom_t> states;
    if (auto list = X11Props::words(values[state].raw(), XCB_ATOM_ATOM)) states = *list;
    const auto hasState = [&](xcb_atom_t s) {
        return s != XCB_ATOM_NONE && std::count(states.begin(), states.end(), s);
    };
    w.states.fullscreen = hasState(a._NET_WM_STATE_FULLSCREEN);
    w.states.skipTaskbar = hasState(a._NET_WM_STATE_SKIP_TASKBAR);
    w.hints = X11Props::sizeHints(values[hints].raw());
    w.wmClass = X11Props::wmClass(values[wmClass].raw());
    w.transientFor = X11Props::firstWord(values[transient].raw(), XCB_ATOM_WINDOW).value_or(0);
    w.netPid = X11Props::processId(values[pid].raw());
    w.clientMachine = X11Props::legacyText(values[machine].raw(), a.UTF8_STRING, a.COMPOUND_TEXT);
    w.gtkApplicationId = X11Props::legacyText(values[gtkId].raw(), a.UTF8_STRING, a.COMPOUND_TEXT);
    w.kdeDesktopFile = X11Props::legacyText(values[kdeFile].raw(), a.UTF8_STRING, a.COMPOUND_TEXT);
    w.strutReserves = X11Props::reservesSpace(X11Props::strut(values[strut].raw(), Size{1, 1}));
    w.strutPartialReserves = X11Props::reservesSpace(X11Props::strutPartial(values[strutPartial].raw()));

    // Nothing tells the application yet: its class comes later, and with it the decision.
    if (!w.wmClass && !w.gtkApplicationId && !w.kdeDesktopFile) return;
    // The identity, worked out exactly as the window cache does it.
    w.resPid = resPid;
    identities.identify(w);
    if (!w.wmClass && !w.bundleIdentifier) return;
    PreMapWindow facts;
    facts.appId = w.bundleIdentifier.value_or("");
    facts.earlierAppId = w.legacyIdentifier;
    facts.categories = w.categories;
    facts.normal = w.subrole() == "AXStandardWindow" && !w.isMessageBox();
    facts.resizable = w.canResize();
    facts.fullScreen = w.isFullScreen();
    facts.requested = p.requested;
    const std::uint32_t current = X11Props::firstWord(desktop.raw(), XCB_ATOM_CARDINAL).value_or(0);
    facts.workArea = X11Props::workArea(area.raw(), current).value_or(Rect());

    const bool fill = honoursState && decide(facts) == PreMapPlacement::fillWorkArea;
    const bool maximized =
        hasState(a._NET_WM_STATE_MAXIMIZED_VERT) && hasState(a._NET_WM_STATE_MAXIMIZED_HORZ);
    if (fill && !maximized) {
        // Added to what the client set; the manager reads the whole list when it maps the window.
        const xcb_atom_t add[] = {a._NET_WM_STATE_MAXIMIZED_VERT, a._NET_WM_STATE_MAXIMIZED_HORZ};
        xcb_change_property(c, XCB_PROP_MODE_APPEND, id, a._NET_WM_STATE, XCB_ATOM_ATOM, 32, 2, add);
        conn().sent();
        if (!p.stateWritten) placed.fetch_add(1);
        p.stateWritten = true;
    } else if (!fill && p.stateWritten) {
        // A fact arrived that makes it one to leave alone: the state it had before.
        std::erase_if(states, [&](xcb_atom_t s) {
            return s == a._NET_WM_STATE_MAXIMIZED_VERT || s == a._NET_WM_STATE_MAXIMIZED_HORZ;
        });
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, a._NET_WM_STATE, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
        conn().sent();
        placed.fetch_sub(1);
        p.stateWritten = false;
        p.withdrew = true;
    }
    conn().flush();
}

}  // namespace ostrel
