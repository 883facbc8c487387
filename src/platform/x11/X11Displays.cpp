// RandR monitors with struts and work area, EDID identities, the pointer, the trust check, and
// the reader thread's watch of the root window.
#include "platform/x11/X11Displays.h"

#include <xcb/randr.h>

#include <algorithm>

namespace ostrel {

namespace {

// The property request counts in 4-byte units, even for 8-bit data, so 128 units make 128 * 4 =
// 512 bytes. A longer EDID comes back cut at that size.
constexpr std::uint32_t edidWords = 128;  // 512 bytes: the base block and three extensions

// The outputs count as well as the monitor's own name: a monitor set up under a name of the user's
// choosing is still recognised through the panel's connector.
bool isBuiltInMonitor(const MonitorInfo& m, const std::vector<std::string>& outputNames) {
    if (MonitorLayout::isBuiltInName(m.name)) return true;
    return std::any_of(outputNames.begin(), outputNames.end(),
                       [](const std::string& n) { return MonitorLayout::isBuiltInName(n); });
}

}  // namespace

X11Displays::X11Displays(SerialQueue& queue, const std::string& displayName, std::string helpLocation)
    : X11Displays(queue, displayName, std::move(helpLocation), nullptr) {}

X11Displays::X11Displays(SerialQueue& queue, const std::string& displayName, std::string helpLocation,
                         ManagerConduct& c)
    : X11Displays(queue, displayName, std::move(helpLocation), &c) {}

// Members are initialised in the order the header declares them, so ownConduct must stay declared
// before conduct: without a shared conduct, the reference binds to the object ownConduct has just
// made.
X11Displays::X11Displays(SerialQueue& queue, const std::string& displayName, std::string helpLocation,
                         ManagerConduct* shared)
    : mainQueue(queue),
      help(std::move(helpLocation)),
      ownConduct(shared ? nullptr : std::make_unique<ManagerConduct>()),
      conduct(shared ? *shared : *ownConduct),
      reader(displayName) {
    handlers->owner = this;
    XConnection& conn = reader.connection();
    if (conn.ok()) {
        // Virtual monitors (RRSetMonitor) raise only the root's ConfigureNotify, so watch both.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Selected before the client list is read below, so there is no gap: a window that joins
        // the list after the read raises an event, and one that joins before it is already in the
        // list.
        xcb_change_window_attributes(conn.get(), conn.root(), XCB_CW_EVENT_MASK, &mask);
        conn.sent();
        if (conn.hasRandr()) {
            xcb_randr_select_input(conn.get(), conn.root(),
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
            conn.sent();
        }
        // The clients there now are not news.
        auto list = conn.property(conn.root(), conn.atoms()._NET_CLIENT_LIST, 16384);
        // A missing or malformed property counts as an empty list, so the windows of the first
        // readable list later count as new.
        for (std::uint32_t w :
             X11Props::words(list.raw(), XCB_ATOM_WINDOW).value_or(std::vector<std::uint32_t>{}))
            knownClients.insert(w);
        conn.flush();
    }
    // Started last: from here on knownClients belongs to the reader thread and is used without a
    // lock, so it has to be filled by now.
    reader.start([this](const xcb_generic_event_t* ev) { onEvent(ev); }, [this] { onLost(); });
}

X11Displays::~X11Displays() {
    // The order matters: the reader's callbacks use this object, so it stops first. Clearing owner
    // then turns a delayed check that still holds the Handlers into a no-op.
    reader.stop();
    std::lock_guard lock(handlers->mutex);
    handlers->owner = nullptr;
    handlers->checkTimer.reset();
}

bool X11Displays::isConnected() const { return reader.connection().ok(); }

// The three setters share the handlers mutex with the places that call the handlers. Those copy
// the function under the lock and call it after the lock is released, so a handler may itself set
// a handler without deadlock.
void X11Displays::setConnectionLostHandler(std::function<void()> handler) {
    std::lock_guard lock(handlers->mutex);
    handlers->lost = std::move(handler);
}

void X11Displays::setClientListGrewHandler(std::function<void()> handler) {
    std::lock_guard lock(handlers->mutex);
    handlers->grew = std::move(handler);
}

void X11Displays::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(handlers->mutex);
    handlers->change = std::move(handler);
}

// ---- reader thread ------------------------------------------------------------------------

void X11Displays::onEvent(const xcb_generic_event_t* ev) {
    XConnection& conn = reader.connection();
    // The top bit only marks events that another client sent with SendEvent. Without the mask such
    // an event would match none of the types below.
    const std::uint8_t type = ev->response_type & 0x7F;
    // The server assigns extension event numbers at run time, so they are compared relative to the
    // base: with a base of 89, the two types are 89 and 90.
    if (conn.hasRandr() && (type == conn.randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                            type == conn.randrEventBase() + XCB_RANDR_NOTIFY)) {
        markChanged();
        return;
    }
    if (type == XCB_CONFIGURE_NOTIFY) {
        auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
        // Once the root's children are heard, their moves and resizes arrive here too. Only the
        // root's own size says anything about the monitors.
        if (e->window == conn.root()) markChanged();
        return;
    }
    if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) {
        markChanged();  // heard only where no work area is published
        return;
    }
    // A mapped window is unmapped before it is destroyed, so a vanishing dock has already been
    // handled above. What is left to notice is the end of the manager's check window; the test for
    // 0 covers the time before one is known.
    if (type == XCB_DESTROY_NOTIFY) {
        auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
        if (e->window != 0 && e->window == watchedCheckWindow.load()) trustStale = true;
        return;
    }
    if (type != XCB_PROPERTY_NOTIFY) return;
    auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
    const XAtoms& a = conn.atoms();
    // The reader thread only marks the trust answer stale. The next isTrusted() or tilingManager()
    // call does the round trips, on its own thread.
    if (e->window == conn.root() && (e->atom == a._NET_SUPPORTING_WM_CHECK || e->atom == a._NET_SUPPORTED)) {
        trustStale = true;
    } else if (e->window != 0 && e->window == watchedCheckWindow.load() && e->atom == a._NET_WM_NAME) {
        // Some managers name their check window only after pointing the root at it.
        trustStale = true;
    } else if (e->atom == a._NET_WORKAREA || e->atom == a._NET_CURRENT_DESKTOP ||
               e->atom == a._NET_WM_STRUT || e->atom == a._NET_WM_STRUT_PARTIAL) {
        // The atom is enough here, without a test of the window: strut changes come from the docks
        // computeLocked() has chosen to watch, which are not the root.
        markChanged();
    } else if (e->atom == a._NET_CLIENT_LIST) {
        // A dock may have come or gone with the list.
        cacheStale = true;
        // The event tells that the list changed but not how, so it is read again and compared with
        // the previous one.
        auto list = conn.property(conn.root(), a._NET_CLIENT_LIST, 16384);
        auto ids = X11Props::words(list.raw(), XCB_ATOM_WINDOW).value_or(std::vector<std::uint32_t>{});
        bool grew = false;
        std::set<std::uint32_t> now(ids.begin(), ids.end());
        // Membership is compared, not length: going from {A, B} to {B, C} counts as growth though
        // the size stays 2, while going from {A, B} to {A} does not.
        for (std::uint32_t w : now) grew = grew || !knownClients.count(w);
        // Replaced after a shrink too, so a window that leaves the list and later returns is
        // reported as new again.
        knownClients.swap(now);
        if (grew) {
            std::function<void()> call;
            {
                std::lock_guard lock(handlers->mutex);
                call = handlers->grew;
            }
            if (call) call();
        }
    }
}

void X11Displays::onLost() {
    // The task holds only a weak reference: if the object is gone by the time the main queue gets
    // to it, nothing is reported.
    std::weak_ptr<Handlers> weak = handlers;
    mainQueue.async([weak] {
        auto h = weak.lock();
        if (!h) return;
        std::function<void()> call;
        {
            std::lock_guard lock(h->mutex);
            if (h->lostReported) return;
            // Set even when no handler is installed, so a handler that arrives after this task has
            // run is not called for the loss.
            h->lostReported = true;
            call = h->lost;
        }
        if (call) call();
    });
}

void X11Displays::markChanged() {
    // Marked before the delayed check is scheduled, so a query made during the 50 ms wait already
    // recomputes and does not answer with the old layout.
    cacheStale = true;
    scheduleChangeCheck();
}

void X11Displays::scheduleChangeCheck() {
    // At most one check is pending, and later events do not restart its delay: events at 0, 10 and
    // 30 ms share one check about 50 ms after the first. A steady stream of events therefore
    // cannot put the check off forever.
    if (handlers->checkPending.exchange(true)) return;
    std::weak_ptr<Handlers> weak = handlers;
    // The task must not touch this object, which may be gone when it runs, so it captures the
    // queue itself. The queue outlives the object by the constructor's contract.
    SerialQueue& queue = mainQueue;
    // Timers belong to the main thread: create it there.
    mainQueue.async([weak, &queue] {
        auto h = weak.lock();
        if (!h) return;
        auto timer = queue.after(0.05, [weak] {
            auto h2 = weak.lock();
            if (!h2) return;
            X11Displays* owner;
            {
                std::lock_guard lock(h2->mutex);
                // The pointer is used after the lock is released. That relies on the object being
                // destroyed on the main thread, where the destructor cannot run in the middle of
                // this task.
                owner = h2->owner;
            }
            // Cleared before the check computes: an event that arrives during the computation can
            // then schedule another check and is not swallowed by this one.
            h2->checkPending = false;
            if (owner) owner->checkChange();
        });
        std::lock_guard lock(h->mutex);
        h->checkTimer = std::move(timer);
    });
}

void X11Displays::checkChange() {
    bool changed;
    {
        std::lock_guard lock(mutex);
        // Cleared before computing: an event that lands meanwhile marks the cache stale again.
        cacheStale = false;
        Snapshot now = computeLocked();
        // Compared with reported, not last, because a query may have refreshed last already. Say A
        // was reported, an event came and screens() stored B: the check computes B too, equal to
        // last, but still sees that it differs from A.
        changed = !reported || differ(*reported, now);
        reported = now;
        last = std::move(now);
    }
    if (!changed) return;
    // Called with both mutexes released: the handler will often ask for screens(), which takes the
    // object's mutex, and that mutex is not recursive.
    std::function<void()> call;
    {
        std::lock_guard lock(handlers->mutex);
        call = handlers->change;
    }
    if (call) call();
}

// ---- queries ------------------------------------------------------------------------------

X11Displays::Snapshot X11Displays::computeLocked() {
    // The caller holds the mutex. Requests go out in batches, and the replies of a batch are read
    // only after the whole batch is sent, so the cost is a few waits however many windows there
    // are. A lost connection gives an empty snapshot.
    Snapshot snap;
    XConnection& conn = reader.connection();
    if (!conn.ok()) return snap;
    xcb_connection_t* c = conn.get();
    const xcb_window_t root = conn.root();
    const XAtoms& a = conn.atoms();

    // Round one: monitors, root size and the root properties.
    xcb_randr_get_monitors_cookie_t monCookie{};
    if (conn.hasRandr()) {
        // The last argument asks for active monitors only. The cookie means something only with
        // RandR, which is why the reply is fetched under the same condition.
        monCookie = xcb_randr_get_monitors(c, root, 1);
        conn.sent();
    }
    auto geoCookie = xcb_get_geometry(c, root);
    conn.sent();
    // The work area has four numbers for each desktop, so this leaves room for 64 desktops.
    auto waCookie = conn.requestProperty(root, a._NET_WORKAREA, 4 * 64);
    auto deskCookie = conn.requestProperty(root, a._NET_CURRENT_DESKTOP, 1);
    auto listCookie = conn.requestProperty(root, a._NET_CLIENT_LIST, 16384);
    auto treeCookie = xcb_query_tree(c, root);
    conn.sent();
    conn.waited();

    struct RawMonitor {
        MonitorInfo info;
        xcb_atom_t name;
        std::vector<xcb_randr_output_t> outputs;
    };
    std::vector<RawMonitor> raw;
    if (conn.hasRandr()) {
        XReply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(c, monCookie, nullptr));
        if (r)
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                RawMonitor m;
                m.name = it.data->name;
                m.info.primary = it.data->primary != 0;
                m.info.rect = Rect(it.data->x, it.data->y, it.data->width, it.data->height);
                m.info.millimetres =
                    Size{double(it.data->width_in_millimeters), double(it.data->height_in_millimeters)};
                const xcb_randr_output_t* outs = xcb_randr_monitor_info_outputs(it.data);
                const int n = xcb_randr_monitor_info_outputs_length(it.data);
                // Copied, because outs points into the reply, which does not outlive this block,
                // while round two still needs the outputs.
                m.outputs.assign(outs, outs + std::max(0, n));
                // A monitor without area cannot hold a screen. If no monitor passes, the
                // whole-root fallback below steps in.
                if (m.info.rect.width() > 0 && m.info.rect.height() > 0) raw.push_back(std::move(m));
            }
    }
    XReply<xcb_get_geometry_reply_t> rootGeo(xcb_get_geometry_reply(c, geoCookie, nullptr));
    const Size rootSize = rootGeo ? Size{double(rootGeo->width), double(rootGeo->height)} : Size{};
    PropertyValue wa = conn.takeProperty(waCookie);
    PropertyValue desk = conn.takeProperty(deskCookie);
    PropertyValue list = conn.takeProperty(listCookie);
    // Without a readable current desktop, the first one, number 0, is used to pick the work area.
    const std::uint32_t desktop = X11Props::firstWord(desk.raw(), XCB_ATOM_CARDINAL).value_or(0);
    const std::optional<Rect> workArea = X11Props::workArea(wa.raw(), desktop);
    auto clients = X11Props::words(list.raw(), XCB_ATOM_WINDOW).value_or(std::vector<std::uint32_t>{});
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    if (!workArea && !hearingRootChildren) {
        // Docks that come and go then change the screens without a word on the root: hear
        // the root's children being mapped and unmapped.
        hearingRootChildren = true;
        // Setting the mask replaces this client's earlier one for the window, so the two bits the
        // constructor chose are repeated. Left out, the root's size and property changes would no
        // longer be heard.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        conn.sent();
    }
    if (!workArea && tree) {
        // Without _NET_WORKAREA the docks' struts are all there is, and managers that publish
        // none leave docks out of the client list (i3 keeps its bar inside a container of its
        // own, herbstluftwm leaves panels unmanaged): look at the root's children and theirs.
        const xcb_window_t* top = xcb_query_tree_children(tree.get());
        const int n = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_query_tree_cookie_t> inner;
        for (int i = 0; i < n; ++i) {
            clients.push_back(top[i]);
            inner.push_back(xcb_query_tree(c, top[i]));
        }
        conn.sent(inner.size());
        if (!inner.empty()) conn.waited();
        for (auto cookie : inner) {
            XReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, cookie, nullptr));
            // A window can vanish between the two tree queries; its query then fails, and only its
            // children are skipped.
            if (!r) continue;
            const xcb_window_t* kids = xcb_query_tree_children(r.get());
            clients.insert(clients.end(), kids, kids + xcb_query_tree_children_length(r.get()));
        }
        // A window can be both in the client list and among the children found here; left in
        // twice, its strut would be added twice. This has to happen before the strut requests,
        // which are matched to clients by index.
        std::sort(clients.begin(), clients.end());
        clients.erase(std::unique(clients.begin(), clients.end()), clients.end());
    }

    if (raw.empty() && rootSize.width > 0) {
        // No RandR 1.5: the whole root is one monitor.
        RawMonitor m;
        // With no atom, the name lookups below pass this monitor by and it keeps the name
        // "screen".
        m.name = XCB_ATOM_NONE;
        m.info.name = "screen";
        m.info.rect = Rect(0, 0, rootSize.width, rootSize.height);
        m.info.millimetres = Size{};
        raw.push_back(m);
    }

    // Round two: monitor names, output names and EDIDs, and every client's struts.
    struct OutputReq {
        std::size_t monitor;
        xcb_randr_get_output_info_cookie_t info;
        xcb_randr_get_output_property_cookie_t edid;
    };
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> nameReqs;
    std::vector<OutputReq> outputReqs;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // An atom keeps its name for as long as the server runs, so each name needs fetching only
        // once and later snapshots take it from atomNames.
        if (raw[i].name != XCB_ATOM_NONE && !atomNames.count(raw[i].name)) {
            nameReqs.push_back({raw[i].name, xcb_get_atom_name(c, raw[i].name)});
            conn.sent();
        }
        for (xcb_randr_output_t o : raw[i].outputs) {
            // The index i ties each reply to its monitor, since one monitor may be driven by
            // several outputs.
            outputReqs.push_back(
                {i, xcb_randr_get_output_info(c, o, XCB_CURRENT_TIME),
                 xcb_randr_get_output_property(c, o, a.EDID, XCB_GET_PROPERTY_TYPE_ANY, 0, edidWords, 0, 0)});
            conn.sent(2);
        }
    }
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> strutReqs;
    // Both forms are requested for each window at once, though the plain one serves only as a
    // fallback. Waiting to see whether the partial one exists would cost another round.
    for (std::uint32_t w : clients)
        strutReqs.push_back({conn.requestProperty(w, a._NET_WM_STRUT_PARTIAL, 12),
                             conn.requestProperty(w, a._NET_WM_STRUT, 4)});
    if (!nameReqs.empty() || !outputReqs.empty() || !strutReqs.empty()) conn.waited();

    for (auto& [atom, cookie] : nameReqs) {
        XReply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, cookie, nullptr));
        if (r)
            atomNames[atom] =
                std::string(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
    }
    // If the name could not be fetched, the atom's number stands in, so atom 412 becomes "412".
    // The name must not stay empty, as display numbers are derived from it.
    for (auto& m : raw)
        if (m.name != XCB_ATOM_NONE)
            m.info.name = atomNames.count(m.name) ? atomNames[m.name] : std::to_string(m.name);
    std::vector<std::vector<std::string>> outputNames(raw.size());
    std::vector<X11Props::MonitorEdid> edids(raw.size());
    for (OutputReq& r : outputReqs) {
        XReply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(c, r.info, nullptr));
        XReply<xcb_randr_get_output_property_reply_t> edid(
            xcb_randr_get_output_property_reply(c, r.edid, nullptr));
        if (info)
            outputNames[r.monitor].emplace_back(
                reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                xcb_randr_get_output_info_name_length(info.get()));
        // The first output with a usable EDID decides for its monitor; those of further outputs
        // are ignored.
        if (edid && edid->format == 8 && edids[r.monitor].edid.empty()) {
            const int len = xcb_randr_get_output_property_data_length(edid.get());
            const std::uint8_t* data = xcb_randr_get_output_property_data(edid.get());
            // The UUID is computed here only as a test: data that yields none is not stored, which
            // leaves the place open for the monitor's next output.
            if (len > 0 && X11Props::edidUuid({data, static_cast<std::size_t>(len)}))
                edids[r.monitor].edid.assign(data, data + len);
        }
    }
    // The connector is the first output's name, or the monitor's own when no output answered. The
    // entries stay in the order of raw, because the UUIDs are handed back to the monitors by
    // index.
    for (std::size_t i = 0; i < raw.size(); ++i)
        edids[i].connector = outputNames[i].empty() ? raw[i].info.name : outputNames[i].front();
    const auto uuids = X11Props::monitorUuids(edids);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i].info.uuid = uuids[i];
    std::vector<X11Props::Strut> struts;
    // strutReqs[i] belongs to clients[i], so clients must not change between the requests and this
    // loop.
    for (std::size_t i = 0; i < strutReqs.size(); ++i) {
        PropertyValue partial = conn.takeProperty(strutReqs[i].first);
        PropertyValue plain = conn.takeProperty(strutReqs[i].second);
        auto s = X11Props::strutPartial(partial.raw());
        // The partial strut wins, and the plain one is read only when there is none. A window with
        // neither, or with one that reserves nothing, is passed over.
        if (!s) s = X11Props::strut(plain.raw(), rootSize);
        if (!X11Props::reservesSpace(s)) continue;
        struts.push_back(*s);
        // A dock that changes its strut must refresh what the queries hand out.
        if (watchedDocks.insert(clients[i]).second) {
            // This function runs on each refresh; the insertion succeeds only the first time a
            // window is met, so its events are selected once.
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, clients[i], XCB_CW_EVENT_MASK, &mask);
            conn.sent();
        }
    }

    std::vector<MonitorInfo> monitors;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Decided only now because it needs the monitor and output names that round two brought
        // in.
        raw[i].info.builtIn = isBuiltInMonitor(raw[i].info, outputNames[i]);
        monitors.push_back(raw[i].info);
    }
    // The screens are built from the ordered monitors, not from raw: mainScreen() pairs the two
    // lists by index and takes the first as the primary.
    snap.monitors = MonitorLayout::ordered(std::move(monitors));
    snap.screens = MonitorLayout::screens(snap.monitors, struts, rootSize, workArea);
    return snap;
}

// The sizes are compared first, which keeps the index into b.screens in range. The screens need
// their own comparison because a dock that grows changes visibleFrame while the monitors stay
// equal.
bool X11Displays::differ(const Snapshot& a, const Snapshot& b) {
    if (a.screens.size() != b.screens.size() || !(a.monitors == b.monitors)) return true;
    for (std::size_t i = 0; i < a.screens.size(); ++i) {
        const ScreenInfo &x = a.screens[i], &y = b.screens[i];
        if (!(x.frame == y.frame) || !(x.visibleFrame == y.visibleFrame) ||
            x.displayNumber != y.displayNumber)
            return true;
    }
    return false;
}

const X11Displays::Snapshot& X11Displays::snapshotLocked() {
    // Cleared before computing: an event that lands meanwhile marks the snapshot stale again.
    if (cacheStale.exchange(false) || !last) last = computeLocked();
    // The first state anybody saw is what the change check starts from.
    if (!reported) reported = last;
    // The reference points into last, which the next refresh overwrites, so it is good only while
    // the caller holds the mutex. The public queries copy what they return.
    return *last;
}

std::vector<ScreenInfo> X11Displays::screens() {
    std::lock_guard lock(mutex);
    return snapshotLocked().screens;
}

// The number is worked out from the monitor's name on each lookup. A number that matches no
// present monitor, such as one kept from before a monitor was unplugged, gives nullopt here, false
// in isBuiltIn() and a zero size in physicalSizeMM().
std::optional<std::string> X11Displays::displayUUID(std::uint32_t displayNumber) {
    std::lock_guard lock(mutex);
    for (const auto& m : snapshotLocked().monitors)
        if (MonitorLayout::displayNumber(m.name) == displayNumber) return m.uuid;
    return std::nullopt;
}

bool X11Displays::isBuiltIn(std::uint32_t displayNumber) {
    std::lock_guard lock(mutex);
    for (const auto& m : snapshotLocked().monitors)
        if (MonitorLayout::displayNumber(m.name) == displayNumber) return m.builtIn;
    return false;
}

// Zero also comes back for the whole-root fallback monitor, so callers must take it as "unknown"
// and not divide by it.
Size X11Displays::physicalSizeMM(std::uint32_t displayNumber) {
    std::lock_guard lock(mutex);
    for (const auto& m : snapshotLocked().monitors)
        if (MonitorLayout::displayNumber(m.name) == displayNumber) return m.millimetres;
    return Size{};
}

std::optional<Point> X11Displays::pointerRootLocked() {
    XConnection& conn = reader.connection();
    if (!conn.ok()) return std::nullopt;
    // The pointer is not part of the snapshot, as none of the selected events report its moves, so
    // each call costs a round trip.
    auto cookie = xcb_query_pointer(conn.get(), conn.root());
    conn.sent();
    conn.waited();
    XReply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(conn.get(), cookie, nullptr));
    // When the pointer is on another X screen, its coordinates do not belong to this root and are
    // dropped.
    if (!r || !r->same_screen) return std::nullopt;
    return Point{double(r->root_x), double(r->root_y)};
}

std::optional<ScreenInfo> X11Displays::mainScreen() {
    std::lock_guard lock(mutex);
    const Snapshot& snap = snapshotLocked();
    if (snap.screens.empty()) return std::nullopt;
    // The pointer and the monitor rectangles are both in root coordinates here, before any flip.
    // Where monitors overlap, as when mirrored, the first in order wins, so the primary comes
    // before the others.
    if (auto p = pointerRootLocked())
        for (std::size_t i = 0; i < snap.monitors.size() && i < snap.screens.size(); ++i)
            if (snap.monitors[i].rect.contains(*p)) return snap.screens[i];
    return snap.screens.front();
}

Point X11Displays::pointerLocation() {
    std::lock_guard lock(mutex);
    const Snapshot& snap = snapshotLocked();
    auto p = pointerRootLocked();
    if (!p) return Point{};
    const Rect primary = snap.monitors.empty() ? Rect() : snap.monitors.front().rect;
    // Root coordinates grow downwards; the result grows upwards from the primary's lower left
    // corner. With a 1920x1080 primary at (1920, 0), root point (2020, 80) becomes (100, 1000),
    // and (100, 80), on a monitor to its left, becomes (-1820, 1000).
    return Point{p->x - primary.minX(), primary.maxY() - p->y};
}

// ---- trust --------------------------------------------------------------------------------

bool X11Displays::isTrusted() {
    std::lock_guard lock(mutex);
    // The manager check must come first: it refreshes the conduct through managerSeen() or
    // managerGone(), so the conduct's answer is about the manager running now.
    return managerPresentLocked() && !conduct.arrangesWindows();
}

std::optional<std::string> X11Displays::tilingManager() {
    std::lock_guard lock(mutex);
    if (!managerPresentLocked() || !conduct.arrangesWindows()) return std::nullopt;
    // An empty string means a manager that arranges windows but has no known name; nullopt means
    // there is no such manager. Callers must test the optional, not the text.
    return conduct.managerName().value_or("");
}

bool X11Displays::managerPresentLocked() {
    if (!reader.connection().ok()) return false;
    // Cleared before computing: a change that lands meanwhile marks the answer stale again, so
    // the next call computes anew.
    if (trustStale.exchange(false)) {
        trustAnswer = computeTrustLocked();
        // The counterpart of managerSeen(), which computeTrustLocked() calls on success. Both run
        // only when the answer is computed anew, not on each query.
        if (!trustAnswer) conduct.managerGone();
    }
    return trustAnswer;
}

bool X11Displays::computeTrustLocked() {
    XConnection& conn = reader.connection();
    const XAtoms& a = conn.atoms();
    // Both root properties are fetched in one wait. Of _NET_SUPPORTED only its presence as a list
    // of atoms counts; the entries are not examined.
    auto checkCookie = conn.requestProperty(conn.root(), a._NET_SUPPORTING_WM_CHECK, 1);
    auto supportedCookie = conn.requestProperty(conn.root(), a._NET_SUPPORTED, 4096);
    conn.waited();
    PropertyValue check = conn.takeProperty(checkCookie);
    PropertyValue supported = conn.takeProperty(supportedCookie);
    auto wm = X11Props::firstWord(check.raw(), XCB_ATOM_WINDOW);
    auto atoms = X11Props::words(supported.raw(), XCB_ATOM_ATOM);
    // Whether the manager takes _NET_MOVERESIZE_WINDOW or only the client's own ConfigureWindow
    // is the writer's concern: either carries out this program's requests.
    if (!wm || *wm == 0 || !atoms) return false;
    // A manager that dies leaves the root's properties behind; the end of its check window is
    // what tells. Watching it before reading it back leaves no gap: a window destroyed earlier
    // fails the read below, one destroyed later marks the answer stale.
    watchedCheckWindow = *wm;
    // The structure events bring the window's destruction, and the property events bring a name
    // that is set late. onEvent() recognises both by watchedCheckWindow, which is therefore stored
    // before the events are selected.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn.get(), *wm, XCB_CW_EVENT_MASK, &mask);
    conn.sent();
    // The check window must point back to itself, or the property is a dead manager's leftover.
    PropertyValue self = conn.property(*wm, a._NET_SUPPORTING_WM_CHECK, 1);
    auto back = X11Props::firstWord(self.raw(), XCB_ATOM_WINDOW);
    // This also catches an id that has since gone to an unrelated window: that window exists, but
    // does not name itself as a check window.
    if (!back || *back != *wm) return false;
    PropertyValue name = conn.property(*wm, a._NET_WM_NAME, 256);
    // A manager without a readable name is passed on with an empty one. If it sets its name later,
    // the property event marks the answer stale and the next query comes through here again with
    // the name.
    conduct.managerSeen(*wm, X11Props::utf8Text(name.raw(), a.UTF8_STRING).value_or(""));
    return true;
}

// No prompt is shown: trust here depends on the running window manager, not on a permission the
// user could grant, so this just gives the current answer.
bool X11Displays::requestTrustWithPrompt() { return isTrusted(); }

std::string X11Displays::settingsLocation() { return help; }

}  // namespace ostrel
