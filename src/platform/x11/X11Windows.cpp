// The client-window cache: events keep it true, batched fetches fill in what events cannot
// carry, and writes wait for the window manager's answer.
#include "platform/x11/X11Windows.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/res.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/x11/UrlOpener.h"

namespace ostrel {

namespace {

constexpr std::uint32_t textWords = 1024;
constexpr std::uint32_t listWords = 64;
constexpr std::uint32_t clientListWords = 16384;

// Sequence numbers wrap; compare them as a signed distance.
bool seqBefore(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

bool close(double a, double b) { return std::fabs(a - b) <= 0.51; }

// The file name of a local process's program: its executable, else the first word of its
// command line; empty when /proc does not tell.
std::string executableName(std::int32_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(base + "/exe", ec);
    if (!ec && exe.has_filename()) return exe.filename().string();
    std::ifstream cmdline(base + "/cmdline");
    std::string first;
    if (!std::getline(cmdline, first, '\0')) return {};
    const auto slash = first.rfind('/');
    return slash == std::string::npos ? first : first.substr(slash + 1);
}

bool isTextProp(int p) {
    switch (p) {
        case 7:   // _NET_WM_NAME
        case 8:   // WM_NAME
        case 9:   // WM_CLASS
        case 12:  // WM_CLIENT_MACHINE
        case 13:  // _GTK_APPLICATION_ID
        case 14:  // _KDE_NET_WM_DESKTOP_FILE
            return true;
        default:
            return false;
    }
}

std::string withoutDesktopSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.resize(id.size() - suffix.size());
    return id;
}

}  // namespace

X11Windows::X11Windows(const std::string& displayName, DesktopEntries& e, UrlOpener& o)
    : X11Windows(displayName, e, o, nullptr) {}

X11Windows::X11Windows(const std::string& displayName, DesktopEntries& e, UrlOpener& o, ManagerConduct& c)
    : X11Windows(displayName, e, o, &c) {}

X11Windows::X11Windows(const std::string& displayName, DesktopEntries& e, UrlOpener& o,
                       ManagerConduct* shared)
    : conn(displayName),
      entries(e),
      opener(o),
      ownConduct(shared ? nullptr : std::make_unique<ManagerConduct>()),
      conduct(shared ? *shared : *ownConduct) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) hostName = host;
    if (!conn.ok()) return;
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn.get(), conn.root(), XCB_CW_EVENT_MASK, &mask);
    conn.sent();
    if (conn.hasRandr()) {
        xcb_randr_select_input(conn.get(), conn.root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
        conn.sent();
    }
    conn.flush();
}

X11Windows::~X11Windows() {
    std::lock_guard lock(mutex);
    // A move still held back is sent; nobody is left to wait for its answer.
    if (pendingMove) send(pendingMove->window, pendingMove->origin, std::nullopt);
}

bool X11Windows::isConnected() const { return conn.ok(); }

xcb_atom_t X11Windows::atomOf(Prop prop) const {
    const XAtoms& a = conn.atoms();
    switch (prop) {
        case pType:
            return a._NET_WM_WINDOW_TYPE;
        case pState:
            return a._NET_WM_STATE;
        case pWmState:
            return a.WM_STATE;
        case pActions:
            return a._NET_WM_ALLOWED_ACTIONS;
        case pHints:
            return XCB_ATOM_WM_NORMAL_HINTS;
        case pNetExtents:
            return a._NET_FRAME_EXTENTS;
        case pGtkExtents:
            return a._GTK_FRAME_EXTENTS;
        case pNetName:
            return a._NET_WM_NAME;
        case pWmName:
            return XCB_ATOM_WM_NAME;
        case pClass:
            return XCB_ATOM_WM_CLASS;
        case pTransient:
            return XCB_ATOM_WM_TRANSIENT_FOR;
        case pPid:
            return a._NET_WM_PID;
        case pMachine:
            return XCB_ATOM_WM_CLIENT_MACHINE;
        case pGtkAppId:
            return a._GTK_APPLICATION_ID;
        case pKdeDesktop:
            return a._KDE_NET_WM_DESKTOP_FILE;
        case pStrut:
            return a._NET_WM_STRUT;
        case pStrutPartial:
            return a._NET_WM_STRUT_PARTIAL;
        case propCount:
            break;
    }
    return XCB_ATOM_NONE;
}

// ---- events -------------------------------------------------------------------------------

void X11Windows::drainQueued() {
    if (!conn.ok()) return;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn.get())) {
        processEvent(ev);
        std::free(ev);
    }
}

xcb_window_t X11Windows::processEvent(const xcb_generic_event_t* ev) {
    const std::uint8_t type = ev->response_type & 0x7F;
    const bool synthetic = (ev->response_type & 0x80) != 0;
    const std::uint32_t seq = ev->full_sequence;
    const xcb_window_t root = conn.root();
    auto stale = [&](xcb_window_t w, std::size_t slot) {
        auto it = fetchedAt.find(w);
        return it != fetchedAt.end() && seqBefore(seq, it->second[slot]);
    };
    auto clientOfFrame = [&](xcb_window_t frame) -> ClientWindow* {
        auto f = frameToClient.find(frame);
        if (f == frameToClient.end()) return nullptr;
        auto w = windows.find(f->second);
        return w == windows.end() ? nullptr : &w->second;
    };
    auto client = [&](xcb_window_t id) -> ClientWindow* {
        auto w = windows.find(id);
        return w == windows.end() ? nullptr : &w->second;
    };

    if (conn.hasRandr() && type == conn.randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
        monitorsDirty = true;
        return 0;
    }
    switch (type) {
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
            if (e->event == root && e->window == root) {
                monitorsDirty = true;
                return 0;
            }
            if (e->event == root) {
                ClientWindow* w = clientOfFrame(e->window);
                if (!w) return 0;
                if (synthetic || stale(w->id, frameSlot)) return w->id;
                const double b = e->border_width;
                w->frameRect = Rect(e->x, e->y, e->width + 2 * b, e->height + 2 * b);
                if (w->frame == w->id) {
                    w->clientOffset = {b, b};
                    w->clientSize = {double(e->width), double(e->height)};
                }
                return w->id;
            }
            ClientWindow* w = client(e->event);
            if (!w || e->window != e->event) return 0;
            if (synthetic || w->frame == w->id || stale(w->id, clientSlot)) return w->id;
            w->clientSize = {double(e->width), double(e->height)};
            const Point pos{double(e->x), double(e->y)};
            if (!(pos == w->clientParentPos)) {
                // The client moved inside its frame: the decorations changed; fetch its place again.
                w->clientParentPos = pos;
                dirt[w->id].geometry = true;
            }
            return w->id;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY: {
            const bool mapped = type == XCB_MAP_NOTIFY;
            xcb_window_t event, window;
            if (mapped) {
                auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
                event = e->event;
                window = e->window;
            } else {
                auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
                event = e->event;
                window = e->window;
            }
            if (synthetic) return 0;  // a withdrawing client's notice to the manager
            if (event == root) {
                if (ClientWindow* w = clientOfFrame(window); w && !stale(w->id, frameSlot)) {
                    w->frameMapped = mapped;
                    if (w->frame == w->id) w->clientMapped = mapped;
                }
            } else if (ClientWindow* w = client(event); w && window == event && !stale(w->id, clientSlot)) {
                w->clientMapped = mapped;
            }
            return 0;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
            if (windows.count(e->window)) {
                forget(e->window);
            } else if (ClientWindow* w = clientOfFrame(e->window)) {
                dirt[w->id].frame = true;
            }
            return 0;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
            if (ClientWindow* w = client(e->window)) dirt[w->id].frame = true;
            return 0;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            const XAtoms& a = conn.atoms();
            if (e->window == root) {
                if (e->atom == a._NET_CLIENT_LIST) clientListDirty = true;
                if (e->atom == a._NET_ACTIVE_WINDOW) activeDirty = true;
                if (e->atom == a._NET_SUPPORTED || e->atom == a._NET_SUPPORTING_WM_CHECK)
                    movesByMessage.reset();
                return 0;
            }
            ClientWindow* w = client(e->window);
            if (!w) return 0;
            for (int p = 0; p < propCount; ++p) {
                if (atomOf(Prop(p)) != e->atom) continue;
                if (stale(w->id, std::size_t(p))) break;
                Dirt& d = dirt[w->id];
                d.props |= 1u << p;
                if (p == pNetExtents || p == pGtkExtents) d.geometry = true;
                break;
            }
            return 0;
        }
        default:
            return 0;
    }
}

bool X11Windows::anyDirt() const {
    if (clientListDirty || activeDirty || (monitorsDirty && conn.hasRandr()) || !pendingNew.empty())
        return true;
    for (const auto& [id, d] : dirt)
        if (d.props || d.geometry || d.frame) return true;
    return false;
}

void X11Windows::refreshLocked() {
    if (!conn.ok()) return;
    drainQueued();
    conn.sync();
    drainQueued();
    if (anyDirt()) fetchDirty();
    drainQueued();
    std::erase_if(dirt, [](const auto& entry) {
        const Dirt& d = entry.second;
        return d.props == 0 && !d.geometry && !d.frame;
    });
}

// ---- fetching -----------------------------------------------------------------------------

void X11Windows::applyProperty(ClientWindow& w, Prop prop, const PropertyValue& value) {
    const XAtoms& a = conn.atoms();
    const X11Props::RawProperty raw = value.raw();
    switch (prop) {
        case pType: {
            w.type = WindowType::none;
            auto list = X11Props::words(raw, XCB_ATOM_ATOM);
            if (!list) break;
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
            for (xcb_atom_t t : *list) {
                for (const auto& [atom, kind] : known)
                    if (atom != XCB_ATOM_NONE && atom == t) {
                        w.type = kind;
                        break;
                    }
                if (w.type != WindowType::none) break;
            }
            break;
        }
        case pState: {
            w.states = {};
            auto list = X11Props::words(raw, XCB_ATOM_ATOM);
            if (!list) break;
            for (xcb_atom_t s : *list) {
                if (s == XCB_ATOM_NONE) continue;
                if (s == a._NET_WM_STATE_FULLSCREEN) w.states.fullscreen = true;
                if (s == a._NET_WM_STATE_HIDDEN) w.states.hidden = true;
                if (s == a._NET_WM_STATE_MAXIMIZED_VERT) w.states.maximizedVert = true;
                if (s == a._NET_WM_STATE_MAXIMIZED_HORZ) w.states.maximizedHorz = true;
                if (s == a._NET_WM_STATE_MODAL) w.states.modal = true;
                if (s == a._NET_WM_STATE_SKIP_TASKBAR) w.states.skipTaskbar = true;
            }
            break;
        }
        case pWmState:
            w.wmState = X11Props::wmState(raw, a.WM_STATE);
            break;
        case pActions: {
            w.actions = {};
            auto list = X11Props::words(raw, XCB_ATOM_ATOM);
            if (!list) break;
            w.actions.known = true;
            w.actions.move = w.actions.resize = false;
            for (xcb_atom_t x : *list) {
                if (x != XCB_ATOM_NONE && x == a._NET_WM_ACTION_MOVE) w.actions.move = true;
                if (x != XCB_ATOM_NONE && x == a._NET_WM_ACTION_RESIZE) w.actions.resize = true;
            }
            break;
        }
        case pHints:
            w.hints = X11Props::sizeHints(raw);
            break;
        case pNetExtents:
            w.netExtents = X11Props::frameExtents(raw).value_or(X11Props::FrameExtents{});
            break;
        case pGtkExtents:
            w.gtkExtents = X11Props::frameExtents(raw).value_or(X11Props::FrameExtents{});
            break;
        case pNetName:
            w.netName = X11Props::utf8Text(raw, a.UTF8_STRING);
            break;
        case pWmName:
            w.wmName = X11Props::legacyText(raw, a.UTF8_STRING, a.COMPOUND_TEXT);
            break;
        case pClass:
            w.wmClass = X11Props::wmClass(raw);
            break;
        case pTransient:
            w.transientFor = X11Props::firstWord(raw, XCB_ATOM_WINDOW).value_or(0);
            break;
        case pPid:
            w.netPid = X11Props::processId(raw);
            break;
        case pMachine:
            w.clientMachine = X11Props::legacyText(raw, a.UTF8_STRING, a.COMPOUND_TEXT);
            break;
        case pGtkAppId:
            w.gtkApplicationId = X11Props::legacyText(raw, a.UTF8_STRING, a.COMPOUND_TEXT);
            break;
        case pKdeDesktop:
            w.kdeDesktopFile = X11Props::legacyText(raw, a.UTF8_STRING, a.COMPOUND_TEXT);
            break;
        case pStrut:
            w.strutReserves = X11Props::reservesSpace(X11Props::strut(raw, Size{1, 1}));
            break;
        case pStrutPartial:
            w.strutPartialReserves = X11Props::reservesSpace(X11Props::strutPartial(raw));
            break;
        case propCount:
            break;
    }
    if (prop == pClass || prop == pGtkAppId || prop == pKdeDesktop || prop == pPid || prop == pMachine)
        updateIdentity(w);
    if (prop == pPid || prop == pMachine || prop == pClass || prop == pGtkAppId || prop == pKdeDesktop ||
        prop == pType)
        appsStale = true;
}

void X11Windows::updateIdentity(ClientWindow& w) {
    std::optional<std::string> named;
    for (const auto* property : {&w.gtkApplicationId, &w.kdeDesktopFile}) {
        if (!*property) continue;
        std::string candidate = withoutDesktopSuffix(**property);
        if (DesktopEntries::isSafeId(candidate)) {
            named = candidate;
            break;
        }
    }
    const std::string className = w.wmClass ? w.wmClass->className : std::string();
    const std::string instance = w.wmClass ? w.wmClass->instance : std::string();
    std::optional<std::string> id = named;
    if (!id && (w.wmClass || localPid(w)))
        id = entries.idForWindow({instance, className, localPid(w) ? executableName(*localPid(w)) : ""});
    std::optional<std::string> name;
    std::vector<std::string> categories;
    if (id) {
        name = entries.nameForId(*id);
        categories = entries.categoriesForId(*id);
    }
    if (!id && !className.empty()) id = className;
    if (!name && !className.empty()) name = className;

    // Earlier releases knew only StartupWMClass and otherwise took the class itself.
    std::optional<std::string> legacy = named;
    if (!legacy && !className.empty()) legacy = entries.idForWindowClass(className);
    if (!legacy && !instance.empty()) legacy = entries.idForWindowClass(instance);
    if (!legacy && !className.empty()) legacy = className;
    if (legacy == id) legacy.reset();

    w.bundleIdentifier = id;
    w.localizedName = name;
    w.legacyIdentifier = legacy;
    w.categories = std::move(categories);
}

std::optional<std::int32_t> X11Windows::localPid(const ClientWindow& w) const {
    if (w.resPid) return w.resPid;
    if (w.netPid && (!w.clientMachine || *w.clientMachine == hostName)) return w.netPid;
    return std::nullopt;
}

void X11Windows::setClientList(const std::vector<xcb_window_t>& list) {
    const std::set<xcb_window_t> now(list.begin(), list.end());
    for (xcb_window_t w : clientList)
        if (!now.count(w)) forget(w);
    const std::set<xcb_window_t> pending(pendingNew.begin(), pendingNew.end());
    for (xcb_window_t w : list)
        if (w != XCB_WINDOW_NONE && !windows.count(w) && !pending.count(w)) pendingNew.push_back(w);
    // Keep each window once, in the manager's order.
    clientList.clear();
    std::set<xcb_window_t> seen;
    for (xcb_window_t w : list)
        if (w != XCB_WINDOW_NONE && seen.insert(w).second) clientList.push_back(w);
    appsStale = true;
}

void X11Windows::forget(xcb_window_t window) {
    auto it = windows.find(window);
    if (it != windows.end()) {
        auto f = frameToClient.find(it->second.frame);
        if (f != frameToClient.end() && f->second == window) frameToClient.erase(f);
        windows.erase(it);
    }
    dirt.erase(window);
    fetchedAt.erase(window);
    appsStale = true;
}

void X11Windows::fetchDirty(xcb_window_t only) {
    xcb_connection_t* c = conn.get();
    const xcb_window_t root = conn.root();
    struct Ancestor {
        xcb_window_t client, candidate;
    };
    std::vector<Ancestor> resolving;

    // Each round sends everything it knows to ask and then collects the replies: one round trip.
    // A new window needs a second round to find its frame (a third under managers that nest a
    // container between frame and client).
    for (int round = 0; round < 8 && conn.ok(); ++round) {
        for (auto& [id, d] : dirt)
            if (d.frame && (only == 0 || id == only)) {
                d.frame = false;
                resolving.push_back({id, id});
            }
        // Restricted to one window, the root and new windows wait for the next refresh.
        const bool wantList = only == 0 && clientListDirty, wantActive = only == 0 && activeDirty;
        const bool wantMonitors = only == 0 && monitorsDirty && conn.hasRandr();
        std::vector<xcb_window_t> news;
        if (only == 0) {
            clientListDirty = activeDirty = monitorsDirty = false;
            news.swap(pendingNew);
        }

        struct PropReq {
            xcb_window_t w;
            Prop p;
            xcb_get_property_cookie_t cookie;
        };
        struct GeoReq {
            xcb_window_t w;
            xcb_get_geometry_cookie_t frame, client;
            xcb_translate_coordinates_cookie_t offset;
        };
        struct NewReq {
            xcb_window_t w;
            xcb_get_geometry_cookie_t geometry;
            xcb_query_tree_cookie_t tree;
            xcb_get_window_attributes_cookie_t attrs;
            xcb_res_query_client_ids_cookie_t res;
            std::uint32_t firstSeq;
        };
        struct AncReq {
            Ancestor a;
            xcb_query_tree_cookie_t tree;
            xcb_get_geometry_cookie_t geometry;
            xcb_get_window_attributes_cookie_t attrs;
            xcb_translate_coordinates_cookie_t offset;
        };
        std::vector<PropReq> props;
        std::vector<GeoReq> geos;
        std::vector<NewReq> newReqs;
        std::vector<AncReq> ancReqs;
        xcb_get_property_cookie_t listCookie{}, activeCookie{};
        xcb_randr_get_monitors_cookie_t monitorsCookie{};

        if (wantList) listCookie = conn.requestProperty(root, conn.atoms()._NET_CLIENT_LIST, clientListWords);
        if (wantActive) activeCookie = conn.requestProperty(root, conn.atoms()._NET_ACTIVE_WINDOW, 1);
        if (wantMonitors) {
            monitorsCookie = xcb_randr_get_monitors(c, root, 1);
            conn.sent();
        }
        for (xcb_window_t w : news) {
            NewReq r{};
            r.w = w;
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            r.firstSeq = xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask).sequence;
            conn.sent();
            for (int p = 0; p < propCount; ++p)
                props.push_back(
                    {w, Prop(p),
                     conn.requestProperty(w, atomOf(Prop(p)), isTextProp(p) ? textWords : listWords)});
            r.geometry = xcb_get_geometry(c, w);
            r.tree = xcb_query_tree(c, w);
            r.attrs = xcb_get_window_attributes(c, w);
            conn.sent(3);
            if (conn.hasResourceExtension()) {
                xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
                r.res = xcb_res_query_client_ids(c, 1, &spec);
                conn.sent();
            }
            newReqs.push_back(r);
        }
        for (const Ancestor& a : resolving) {
            AncReq r{a, xcb_query_tree(c, a.candidate), xcb_get_geometry(c, a.candidate),
                     xcb_get_window_attributes(c, a.candidate),
                     xcb_translate_coordinates(c, a.client, a.candidate, 0, 0)};
            conn.sent(4);
            ancReqs.push_back(r);
        }
        resolving.clear();
        for (auto& [id, d] : dirt) {
            if (only != 0 && id != only) continue;
            auto wit = windows.find(id);
            if (wit == windows.end()) continue;
            for (int p = 0; p < propCount; ++p)
                if (d.props & (1u << p))
                    props.push_back(
                        {id, Prop(p),
                         conn.requestProperty(id, atomOf(Prop(p)), isTextProp(p) ? textWords : listWords)});
            d.props = 0;
            if (d.geometry && wit->second.frame != 0) {
                const xcb_window_t frame = wit->second.frame;
                geos.push_back({id, xcb_get_geometry(c, frame), xcb_get_geometry(c, id),
                                xcb_translate_coordinates(c, id, frame, 0, 0)});
                conn.sent(3);
                d.geometry = false;
            }
        }
        if (!wantList && !wantActive && !wantMonitors && props.empty() && geos.empty() && newReqs.empty() &&
            ancReqs.empty())
            break;
        conn.waited();

        // Replies, in the order asked.
        if (wantList) {
            PropertyValue v = conn.takeProperty(listCookie);
            setClientList(X11Props::words(v.raw(), XCB_ATOM_WINDOW).value_or(std::vector<std::uint32_t>{}));
        }
        if (wantActive) {
            PropertyValue v = conn.takeProperty(activeCookie);
            activeWindow = X11Props::firstWord(v.raw(), XCB_ATOM_WINDOW).value_or(0);
        }
        if (wantMonitors) {
            XReply<xcb_randr_get_monitors_reply_t> r(
                xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
            std::vector<MonitorInfo> list;
            if (r)
                for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    MonitorInfo m;
                    m.primary = it.data->primary != 0;
                    m.rect = Rect(it.data->x, it.data->y, it.data->width, it.data->height);
                    list.push_back(m);
                }
            axOrigin = MonitorLayout::axOrigin(MonitorLayout::ordered(std::move(list)));
        }
        for (NewReq& r : newReqs) {
            XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, r.geometry, nullptr));
            XReply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, r.tree, nullptr));
            XReply<xcb_get_window_attributes_reply_t> at(
                xcb_get_window_attributes_reply(c, r.attrs, nullptr));
            std::optional<std::int32_t> resPid;
            if (conn.hasResourceExtension()) {
                XReply<xcb_res_query_client_ids_reply_t> ids(
                    xcb_res_query_client_ids_reply(c, r.res, nullptr));
                if (ids)
                    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
                         xcb_res_client_id_value_next(&it)) {
                        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
                        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
                        const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
                        if (pid > 0 && pid <= 0x7FFFFFFF) resPid = static_cast<std::int32_t>(pid);
                    }
            }
            if (!g || !t || !at) continue;  // gone already; the client list will drop it
            ClientWindow w;
            w.id = r.w;
            w.resPid = resPid;
            w.clientSize = {double(g->width), double(g->height)};
            w.clientParentPos = {double(g->x), double(g->y)};
            w.clientMapped = at->map_state != XCB_MAP_STATE_UNMAPPED;
            auto& slots = fetchedAt[r.w];
            slots.fill(r.firstSeq);
            if (t->parent == root) {
                const double b = g->border_width;
                w.frame = r.w;
                w.frameRect = Rect(g->x, g->y, g->width + 2 * b, g->height + 2 * b);
                w.clientOffset = {b, b};
                w.frameMapped = w.clientMapped;
                w.geometryKnown = true;
                frameToClient[r.w] = r.w;
            } else {
                resolving.push_back({r.w, t->parent});
            }
            windows.emplace(r.w, std::move(w));
            appsStale = true;
        }
        for (PropReq& r : props) {
            PropertyValue v = conn.takeProperty(r.cookie);
            auto wit = windows.find(r.w);
            if (wit == windows.end()) continue;
            applyProperty(wit->second, r.p, v);
            fetchedAt[r.w][r.p] = r.cookie.sequence;
        }
        for (AncReq& r : ancReqs) {
            XReply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, r.tree, nullptr));
            XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, r.geometry, nullptr));
            XReply<xcb_get_window_attributes_reply_t> at(
                xcb_get_window_attributes_reply(c, r.attrs, nullptr));
            XReply<xcb_translate_coordinates_reply_t> off(
                xcb_translate_coordinates_reply(c, r.offset, nullptr));
            auto wit = windows.find(r.a.client);
            if (wit == windows.end() || !t || !g || !at || !off) continue;
            ClientWindow& w = wit->second;
            if (t->parent != root && t->parent != XCB_WINDOW_NONE) {
                resolving.push_back({r.a.client, t->parent});
                continue;
            }
            // The candidate is the frame: a child of the root.
            auto old = frameToClient.find(w.frame);
            if (old != frameToClient.end() && old->second == w.id) frameToClient.erase(old);
            const double b = g->border_width;
            w.frame = r.a.candidate;
            w.frameRect = Rect(g->x, g->y, g->width + 2 * b, g->height + 2 * b);
            w.clientOffset = {off->dst_x + b, off->dst_y + b};
            w.frameMapped = at->map_state != XCB_MAP_STATE_UNMAPPED;
            if (w.frame == w.id) w.clientMapped = w.frameMapped;
            w.geometryKnown = true;
            frameToClient[w.frame] = w.id;
            fetchedAt[w.id][frameSlot] = r.tree.sequence;
        }
        for (GeoReq& r : geos) {
            XReply<xcb_get_geometry_reply_t> fg(xcb_get_geometry_reply(c, r.frame, nullptr));
            XReply<xcb_get_geometry_reply_t> cg(xcb_get_geometry_reply(c, r.client, nullptr));
            XReply<xcb_translate_coordinates_reply_t> off(
                xcb_translate_coordinates_reply(c, r.offset, nullptr));
            auto wit = windows.find(r.w);
            if (wit == windows.end()) continue;
            ClientWindow& w = wit->second;
            if (!fg || !cg || !off) {
                dirt[r.w].frame = true;  // the frame went away under us: find it again
                continue;
            }
            const double fb = fg->border_width;
            w.frameRect = Rect(fg->x, fg->y, fg->width + 2 * fb, fg->height + 2 * fb);
            w.clientSize = {double(cg->width), double(cg->height)};
            w.clientParentPos = {double(cg->x), double(cg->y)};
            w.clientOffset = w.frame == w.id ? Point{fb, fb} : Point{off->dst_x + fb, off->dst_y + fb};
            fetchedAt[r.w][frameSlot] = r.frame.sequence;
            fetchedAt[r.w][clientSlot] = r.frame.sequence;
        }
    }
}

void X11Windows::fetchGeometryNow(xcb_window_t window) {
    auto wit = windows.find(window);
    if (wit == windows.end() || !conn.ok()) return;
    Dirt& d = dirt[window];
    d.geometry = true;
    d.props |= (1u << pNetExtents) | (1u << pGtkExtents);
    fetchDirty(window);
}

// ---- applications -------------------------------------------------------------------------

std::int32_t X11Windows::pidOf(const ClientWindow& w) const {
    if (w.resPid) return *w.resPid;
    // _NET_WM_PID means something only on the machine that set it.
    if (w.netPid && (!w.clientMachine || *w.clientMachine == hostName)) return *w.netPid;
    const xcb_setup_t* s = conn.setup();
    const std::uint32_t mask = s ? s->resource_id_mask : 0x1FFFFF;
    const std::uint32_t unit = (mask + 1) != 0 ? (mask + 1) : 1;
    return syntheticPidBase + static_cast<std::int32_t>(((w.id & ~mask) / unit) & 0xFFFFF);
}

const std::vector<X11Windows::AppInfo>& X11Windows::apps() {
    if (!appsStale) return appCache;
    appsStale = false;
    std::map<std::int32_t, std::vector<xcb_window_t>> byPid;
    std::vector<std::int32_t> firstSeen;
    for (xcb_window_t id : clientList) {
        auto it = windows.find(id);
        if (it == windows.end()) continue;
        const std::int32_t pid = pidOf(it->second);
        auto& list = byPid[pid];
        if (list.empty()) firstSeen.push_back(pid);
        list.push_back(id);
    }
    std::vector<std::int32_t> order;
    for (std::int32_t pid : appOrder)
        if (byPid.count(pid)) order.push_back(pid);
    const std::set<std::int32_t> known(order.begin(), order.end());
    for (std::int32_t pid : firstSeen)
        if (!known.count(pid)) order.push_back(pid);
    appOrder = order;

    appCache.clear();
    for (std::int32_t pid : order) {
        AppInfo info;
        info.app.pid = pid;
        info.windows = byPid[pid];
        bool ordinary = false;
        for (xcb_window_t id : info.windows) {
            const ClientWindow& w = windows.at(id);
            ordinary = ordinary || w.isOrdinary();
            if (!info.app.bundleIdentifier && w.bundleIdentifier)
                info.app.bundleIdentifier = w.bundleIdentifier;
            if (!info.app.localizedName && w.localizedName) info.app.localizedName = w.localizedName;
            if (!info.app.legacyIdentifier && w.legacyIdentifier &&
                w.bundleIdentifier == info.app.bundleIdentifier)
                info.app.legacyIdentifier = w.legacyIdentifier;
            if (info.app.categories.empty() && w.bundleIdentifier == info.app.bundleIdentifier)
                info.app.categories = w.categories;
        }
        info.app.activationPolicy = ordinary ? ActivationPolicy::regular : ActivationPolicy::accessory;
        appCache.push_back(std::move(info));
    }
    return appCache;
}

std::vector<RunningApplication> X11Windows::runningApplications() {
    std::lock_guard lock(mutex);
    settleLocked();
    refreshLocked();
    std::vector<RunningApplication> out;
    for (const AppInfo& a : apps()) out.push_back(a.app);
    return out;
}

std::optional<RunningApplication> X11Windows::frontmostApplication() {
    std::lock_guard lock(mutex);
    settleLocked();
    refreshLocked();
    auto it = windows.find(activeWindow);
    if (activeWindow == 0 || it == windows.end()) return std::nullopt;
    const std::int32_t pid = pidOf(it->second);
    for (const AppInfo& a : apps())
        if (a.app.pid == pid) return a.app;
    return std::nullopt;
}

std::optional<std::string> X11Windows::urlForApplication(const std::string& bundleIdentifier) {
    auto path = entries.pathForId(bundleIdentifier);
    if (!path) return std::nullopt;
    return path->string();
}

std::string X11Windows::displayNameAtPath(const std::string& path) {
    const std::filesystem::path p(path);
    if (p.extension() == ".desktop")
        if (auto entry = DesktopEntries::read(p); entry && !entry->name.empty()) return entry->name;
    return p.stem().string();
}

bool X11Windows::openURL(const std::string& url) { return opener.open(url); }

// ---- window access ------------------------------------------------------------------------

const ClientWindow* X11Windows::window(const Element& element) const {
    if (element.access != this || (element.id & applicationTag)) return nullptr;
    auto it = windows.find(static_cast<xcb_window_t>(element.id));
    return it == windows.end() ? nullptr : &it->second;
}

std::optional<AttributeValue> X11Windows::copyAttribute(const Element& element, std::string_view attribute) {
    std::lock_guard lock(mutex);
    settleLocked();
    if (element.access != this) return std::nullopt;
    if (element.id & applicationTag) {
        const auto pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(element.id));
        if (attribute == "AXRole") return AttributeValue(std::string("AXApplication"));
        for (const AppInfo& a : apps()) {
            if (a.app.pid != pid) continue;
            if (attribute == "AXWindows") {
                std::vector<Element> list;
                for (xcb_window_t id : a.windows) list.push_back(Element{this, id});
                return AttributeValue(std::move(list));
            }
            if (attribute == "AXTitle" && a.app.localizedName) return AttributeValue(*a.app.localizedName);
            return std::nullopt;
        }
        // A process without windows (or gone): an empty list, as for any application.
        if (attribute == "AXWindows") return AttributeValue(std::vector<Element>{});
        return std::nullopt;
    }
    const ClientWindow* w = window(element);
    if (!w) return std::nullopt;
    if (attribute == "AXRole") return AttributeValue(std::string("AXWindow"));
    if (attribute == "AXSubrole") return AttributeValue(w->subrole());
    if (attribute == "AXTitle") {
        if (auto t = w->title()) return AttributeValue(*t);
        return std::nullopt;
    }
    if (attribute == "AXMinimized") return AttributeValue(w->isMinimized());
    if (attribute == "AXFullScreen") return AttributeValue(w->isFullScreen());
    if (attribute == "AXMain" || attribute == "AXFocused") return AttributeValue(w->id == activeWindow);
    // WM_NORMAL_HINTS' resize increments: the steps in which the client takes sizes.
    if (attribute == "AXResizeIncrement") {
        if (w->hints && w->hints->increment) return AttributeValue(*w->hints->increment);
        return std::nullopt;
    }
    if (attribute == "AXPosition" || attribute == "AXSize") {
        // Under a manager that arranges windows itself, frames are its business, not ours.
        if (conduct.arrangesWindows()) return std::nullopt;
        auto outer = w->outerFrame();
        if (!outer) return std::nullopt;
        if (attribute == "AXPosition")
            return AttributeValue(Point{outer->minX() - axOrigin.x, outer->minY() - axOrigin.y});
        return AttributeValue(Size{outer->width(), outer->height()});
    }
    return std::nullopt;
}

bool X11Windows::isAttributeSettable(const Element& element, std::string_view attribute) {
    std::lock_guard lock(mutex);
    settleLocked();
    const ClientWindow* w = window(element);
    if (!w || conduct.arrangesWindows()) return false;
    if (attribute == "AXPosition") return w->canMove();
    if (attribute == "AXSize") return w->canResize();
    return false;
}

bool X11Windows::setAttribute(const Element& element, std::string_view attribute,
                              const AttributeValue& value) {
    std::lock_guard lock(mutex);
    if (conduct.arrangesWindows()) {
        pendingMove.reset();
        return false;
    }
    if (attribute == "AXPosition") {
        settleLocked();
        const ClientWindow* w = window(element);
        const Point* p = std::get_if<Point>(&value);
        if (!w || !p || !conn.ok()) return false;
        const Point origin{p->x + axOrigin.x, p->y + axOrigin.y};
        if (!w->requestFor(origin, std::nullopt)) return false;
        pendingMove = PendingMove{w->id, origin};
        return true;
    }
    if (attribute == "AXSize") {
        const Size* s = std::get_if<Size>(&value);
        // A move of this window held back goes out with the resize, as one request.
        std::optional<Point> origin;
        if (const ClientWindow* w = window(element); w && s && pendingMove && pendingMove->window == w->id) {
            origin = pendingMove->origin;
            pendingMove.reset();
        }
        settleLocked();
        const ClientWindow* w = window(element);
        if (!w || !s) return false;
        auto sent = send(w->id, origin, *s);
        return sent && (sent->alreadyThere || await(*sent));
    }
    settleLocked();
    return false;
}

void X11Windows::settleLocked() {
    if (!pendingMove) return;
    const PendingMove move = *pendingMove;
    pendingMove.reset();
    if (auto sent = send(move.window, move.origin, std::nullopt); sent && !sent->alreadyThere) await(*sent);
}

std::optional<X11Windows::SentWrite> X11Windows::send(xcb_window_t id, std::optional<Point> origin,
                                                      std::optional<Size> size) {
    if (!conn.ok()) return std::nullopt;
    drainQueued();
    {
        auto d = dirt.find(id);
        if (d != dirt.end() && (d->second.geometry || d->second.frame)) fetchGeometryNow(id);
    }
    auto it = windows.find(id);
    if (it == windows.end()) return std::nullopt;
    SentWrite sent;
    sent.window = id;
    sent.origin = origin;
    sent.size = size;
    if (reached(it->second, origin, size)) {
        sent.alreadyThere = true;  // nothing to ask, nothing to wait for
        return sent;
    }
    auto request = it->second.requestFor(origin, size);
    if (!request) return std::nullopt;
    // openbox and icewm round a terminal's size down to whole cells in their first answer; a
    // write that reaches that fit is answered, with nothing more to wait for.
    sent.cellFit = it->second.cellFitClientSize(*request);
    sent.clientSizeBefore = it->second.clientSize;
    sent.fixedSize = size && !it->second.canResize();
    const ClientWindow& w = it->second;
    // A window held at its maximum size may stay as it is under any manager; only one free to
    // take the size tells how the manager treats requests.
    const bool freeToResize = w.canResize() && !(w.hints && w.hints->maxSize);
    if (size && freeToResize && !w.states.maximizedVert && !w.states.maximizedHorz && !w.isFullScreen())
        sent.judgedFrom = w.outerFrame();

    if (!managerMovesByMessage()) {
        // The client's own request, which the manager carries out by ICCCM's rules (awesome,
        // for one, lists no _NET_MOVERESIZE_WINDOW and grants these in its floating layout).
        std::uint16_t mask = 0;
        std::vector<std::uint32_t> values;
        if (request->setX) {
            const Point p = w.configurePosition(*request);
            mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
            values.push_back(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.x))));
            values.push_back(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.y))));
        }
        if (request->setWidth) {
            mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
            values.push_back(request->width);
            values.push_back(request->height);
        }
        sent.sentAt = xcb_configure_window(conn.get(), id, mask, values.data()).sequence;
        conn.sent();
        conn.flush();
        return sent;
    }

    xcb_client_message_event_t msg{};
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = id;
    msg.type = conn.atoms()._NET_MOVERESIZE_WINDOW;
    constexpr std::uint32_t northWest = 1, sourcePager = 2;
    std::uint32_t flags = northWest | (sourcePager << 12);
    if (request->setX) flags |= 1u << 8;
    if (request->setY) flags |= 1u << 9;
    if (request->setWidth) flags |= 1u << 10;
    if (request->setHeight) flags |= 1u << 11;
    msg.data.data32[0] = flags;
    msg.data.data32[1] = static_cast<std::uint32_t>(request->x);
    msg.data.data32[2] = static_cast<std::uint32_t>(request->y);
    msg.data.data32[3] = request->width;
    msg.data.data32[4] = request->height;
    sent.sentAt = xcb_send_event(conn.get(), 0, conn.root(),
                                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                 reinterpret_cast<const char*>(&msg))
                      .sequence;
    conn.sent();
    conn.flush();
    return sent;
}

bool X11Windows::reached(const ClientWindow& w, std::optional<Point> origin, std::optional<Size> size) {
    auto outer = w.outerFrame();
    if (!outer) return false;
    if (origin && !(close(outer->minX(), origin->x) && close(outer->minY(), origin->y))) return false;
    if (size && !(close(outer->width(), size->width) && close(outer->height(), size->height))) return false;
    return true;
}

bool X11Windows::await(const SentWrite& sent) { return !awaitAll({sent}).front().gone; }

std::vector<X11Windows::Answer> X11Windows::awaitAll(const std::vector<std::optional<SentWrite>>& sent) {
    // Wait for each manager answer: the window reaching the asked value, or a ConfigureNotify
    // of it that changed its geometry or was the manager's own notice (synthetic), after which
    // frame and client agree again and nothing more comes for a short while (the manager chose
    // another value, or refused the size and said so; fluxbox, for one, gets there in several
    // steps). A manager that says nothing costs the whole timeout; openbox says nothing when
    // it refuses to resize a window whose size is fixed, so there the wait is cut to 50 ms
    // (fluxbox and icewm, which resize such windows anyway, answer within a few). Every write
    // waits with its own deadline, all of them at once.
    using Clock = std::chrono::steady_clock;
    constexpr auto quiet = std::chrono::milliseconds(20);
    struct Waiting {
        const SentWrite* sent = nullptr;
        std::size_t index = 0;
        Clock::time_point deadline;
        Clock::time_point lastAnswer{};
        std::optional<std::pair<Rect, Size>> was;  // geometry before the latest event
        bool done = false;
    };
    std::vector<Answer> answers(sent.size());
    std::vector<Waiting> waiting;
    const auto started = Clock::now();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (!sent[i] || sent[i]->alreadyThere) continue;
        double timeout = std::max(0.0f, timeoutSeconds.load());
        if (sent[i]->fixedSize) timeout = std::min(timeout, 0.05);
        Waiting w;
        w.sent = &*sent[i];
        w.index = i;
        w.deadline =
            started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
        waiting.push_back(w);
    }
    const auto snapshot = [this](Waiting& w) {
        auto it = windows.find(w.sent->window);
        w.was.reset();
        if (it != windows.end()) w.was = std::pair{it->second.frameRect, it->second.clientSize};
    };
    for (Waiting& w : waiting) snapshot(w);
    while (conn.ok()) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn.get())) {
            const bool synthetic = (ev->response_type & 0x80) != 0;
            const xcb_window_t hit = processEvent(ev);
            for (Waiting& w : waiting) {
                if (w.done) continue;
                if (hit == w.sent->window && !seqBefore(ev->full_sequence, w.sent->sentAt)) {
                    auto after = windows.find(hit);
                    const bool changed = after == windows.end() || !w.was ||
                                         !(after->second.frameRect == w.was->first &&
                                           after->second.clientSize == w.was->second);
                    if (synthetic || changed) {
                        answers[w.index].answered = true;
                        w.lastAnswer = Clock::now();
                    }
                }
                snapshot(w);
            }
            std::free(ev);
        }
        bool fetched = false;
        bool allDone = true;
        auto until = Clock::time_point::max();
        for (Waiting& w : waiting) {
            if (w.done) continue;
            const xcb_window_t id = w.sent->window;
            const SentWrite& s = *w.sent;
            Answer& answer = answers[w.index];
            auto it = windows.find(id);
            if (it == windows.end()) {
                answer.gone = true;
                w.done = true;
                continue;
            }
            auto d = dirt.find(id);
            if (d != dirt.end() && (d->second.geometry || d->second.frame) && Clock::now() < w.deadline) {
                fetchGeometryNow(id);
                for (Waiting& other : waiting) snapshot(other);
                fetched = true;
                allDone = false;
                continue;
            }
            const ClientWindow& cw = it->second;
            const auto now = Clock::now();
            const bool consistent = cw.sizesConsistent();
            const bool there = reached(cw, s.origin, s.size);
            // At the asked value with frame and client agreeing: done. At it while they still
            // disagree (the manager is mid-way, or its frames carry borders the extents do not
            // describe): give it the quiet time to finish.
            if (there && (consistent || (answer.answered && now - w.lastAnswer >= quiet))) {
                w.done = true;
                continue;
            }
            if (s.cellFit && answer.answered && consistent && cw.clientSize == *s.cellFit &&
                !(cw.clientSize == s.clientSizeBefore) && reached(cw, s.origin, std::nullopt)) {
                w.done = true;
                continue;
            }
            if (now >= w.deadline) {
                w.done = true;
                continue;
            }
            auto mine = w.deadline;
            if (answer.answered && (consistent || there)) {
                if (now - w.lastAnswer >= quiet) {
                    w.done = true;
                    continue;
                }
                mine = std::min(w.deadline, w.lastAnswer + quiet);
            }
            until = std::min(until, mine);
            allDone = false;
        }
        if (allDone) break;
        if (fetched) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd pfd{xcb_get_file_descriptor(conn.get()), POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::clamp<long long>(left, 1, 1000)));
    }
    // One consistent read of each result, so that what the caller reads next is the answer.
    for (const Waiting& w : waiting) {
        if (!answers[w.index].gone) fetchGeometryNow(w.sent->window);
    }
    drainQueued();
    for (const Waiting& w : waiting) {
        if (!answers[w.index].gone) judgeAnswer(*w.sent, answers[w.index].answered);
    }
    return answers;
}

std::vector<std::optional<Rect>> X11Windows::applyFrames(const std::vector<FrameWrite>& writes) {
    std::lock_guard lock(mutex);
    std::vector<std::optional<Rect>> frames(writes.size());
    if (conduct.arrangesWindows()) {
        pendingMove.reset();
        return frames;  // frames are the manager's business: nothing is written or read
    }
    settleLocked();
    // Every window's move-and-resize goes out before any answer is waited for.
    std::vector<std::optional<SentWrite>> first(writes.size());
    std::vector<std::optional<Point>> origins(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const ClientWindow* w = window(writes[i].window);
        if (!w || !conn.ok()) continue;
        const Point origin{writes[i].origin.x + axOrigin.x, writes[i].origin.y + axOrigin.y};
        if (w->requestFor(origin, std::nullopt)) origins[i] = origin;
        if (!origins[i] && !writes[i].size) continue;
        first[i] = send(w->id, origins[i], writes[i].size);
    }
    const auto firstAnswers = awaitAll(first);
    // The answers may have shown a manager that arranges windows itself: from then on frames
    // are its business, as for every other operation.
    if (conduct.arrangesWindows()) return frames;
    // Then the move once more, for a window a resize left away from its origin. One that gave
    // no answer at all and stands as it stood is not asked again: it would not answer this one
    // either, and would cost another timeout.
    std::vector<std::optional<SentWrite>> second(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (!first[i] || !origins[i] || !writes[i].size || firstAnswers[i].gone) continue;
        if (!first[i]->alreadyThere && !firstAnswers[i].answered) continue;
        second[i] = send(first[i]->window, origins[i], std::nullopt);
    }
    awaitAll(second);
    if (conduct.arrangesWindows()) return frames;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const ClientWindow* w = window(writes[i].window);
        if (!w) continue;
        if (auto outer = w->outerFrame())
            frames[i] = Rect{Point{outer->minX() - axOrigin.x, outer->minY() - axOrigin.y},
                             Size{outer->width(), outer->height()}};
    }
    return frames;
}

void X11Windows::judgeAnswer(const SentWrite& sent, bool answered) {
    if (!sent.judgedFrom) return;
    auto it = windows.find(sent.window);
    if (it == windows.end()) return;
    auto now = it->second.outerFrame();
    if (!now) return;
    const Rect& was = *sent.judgedFrom;
    const bool unchanged = close(now->minX(), was.minX()) && close(now->minY(), was.minY()) &&
                           close(now->width(), was.width()) && close(now->height(), was.height());
    if (!unchanged || reached(it->second, sent.origin, sent.size)) {
        conduct.requestHonoured();
    } else if (answered) {
        // It said where the window stays (a synthetic ConfigureNotify of the same frame).
        conduct.requestRefused();
    }
    // No answer at all tells nothing: the manager may be busy or slow.
}

bool X11Windows::managerMovesByMessage() {
    if (!movesByMessage) {
        const XAtoms& a = conn.atoms();
        PropertyValue supported = conn.property(conn.root(), a._NET_SUPPORTED, 4096);
        auto atoms = X11Props::words(supported.raw(), XCB_ATOM_ATOM);
        // A manager that lists nothing is asked the way the message convention says.
        movesByMessage =
            !atoms || std::find(atoms->begin(), atoms->end(), a._NET_MOVERESIZE_WINDOW) != atoms->end();
    }
    return *movesByMessage;
}

Element X11Windows::applicationElement(std::int32_t pid) {
    return Element{this, applicationTag | static_cast<std::uint32_t>(pid)};
}

std::optional<std::int32_t> X11Windows::processID(const Element& element) {
    std::lock_guard lock(mutex);
    settleLocked();
    if (element.access != this) return std::nullopt;
    if (element.id & applicationTag) return static_cast<std::int32_t>(static_cast<std::uint32_t>(element.id));
    const ClientWindow* w = window(element);
    if (!w) return std::nullopt;
    return pidOf(*w);
}

void X11Windows::setGlobalTimeout(float seconds) {
    if (std::isfinite(seconds)) timeoutSeconds = std::max(0.0f, seconds);
}

// ---- window list --------------------------------------------------------------------------

std::optional<std::vector<OnScreenWindow>> X11Windows::onScreenWindows() {
    std::lock_guard lock(mutex);
    settleLocked();
    if (!conn.ok()) return std::nullopt;
    refreshLocked();
    auto cookie = xcb_query_tree(conn.get(), conn.root());
    conn.sent();
    conn.waited();
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn.get(), cookie, nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<OnScreenWindow> out;
    // QueryTree lists bottom to top; the list is front to back.
    for (int i = count - 1; i >= 0; --i) {
        auto f = frameToClient.find(children[i]);
        if (f == frameToClient.end()) continue;
        auto wit = windows.find(f->second);
        if (wit == windows.end()) continue;
        const ClientWindow& w = wit->second;
        if (!w.clientMapped || !w.frameMapped || !w.geometryKnown) continue;
        OnScreenWindow entry;
        entry.ownerPID = pidOf(w);
        entry.layer = w.type == WindowType::dock      ? 20
                      : w.type == WindowType::desktop ? -1
                      : w.isOrdinary()                ? 0
                                                      : 3;
        entry.bounds = Rect(w.frameRect.minX() - axOrigin.x, w.frameRect.minY() - axOrigin.y,
                            w.frameRect.width(), w.frameRect.height());
        out.push_back(entry);
    }
    return out;
}

}  // namespace ostrel
