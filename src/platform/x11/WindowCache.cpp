// The cache's events and its short reads.
#include "platform/x11/WindowCache.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>

namespace ostrel {

namespace {

// Sequence numbers wrap; compare them as a signed distance.
bool seqBefore(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

}  // namespace

// The pointer leads into the cache's own map, so it must not be kept after the read that supplied
// the View has ended.
const ClientWindow* WindowCache::View::window(xcb_window_t id) const {
    auto it = cache.windows.find(id);
    return it == cache.windows.end() ? nullptr : &it->second;
}

const ClientWindow* WindowCache::View::clientOfFrame(xcb_window_t frame) const {
    return cache.frameClient(frame);
}

WindowCache::WindowCache(XRequests& r, ApplicationIndex& i) : requests(r), index(i) {
    if (!requests.ok()) return;
    xcb_connection_t* c = requests.get();
    // An event mask belongs to one client and one window, and setting it replaces the previous
    // one. A later selection on the root over this connection must therefore include these bits
    // again.
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, requests.root(), XCB_CW_EVENT_MASK, &mask);
    requests.sent();
    if (requests.connection().hasRandr()) {
        xcb_randr_select_input(c, requests.root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
        requests.sent();
    }
    // Pushes the selections out of the output buffer now, so events start without waiting for a
    // later request.
    requests.connection().flush();
}

// ---- reads --------------------------------------------------------------------------------

void WindowCache::refresh() {
    std::lock_guard lock(mutex);
    if (!requests.ok()) return;
    drainLocked();
    // The reply to this round trip comes after every event the server sent before it, so the
    // second drain sees them all. Only then is it worth asking whether anything is dirty.
    requests.connection().sync();
    drainLocked();
    if (anyDirt()) fetchDirty();
    // Events that arrived during the fetch are taken in here; what they mark stays for the next
    // refresh, as only entries with no mark left are erased.
    drainLocked();
    std::erase_if(dirt, [](const auto& entry) { return !entry.second.any(); });
}

void WindowCache::takeInEvents() {
    std::lock_guard lock(mutex);
    drainLocked();
}

std::optional<ClientWindow> WindowCache::current(xcb_window_t id) {
    std::lock_guard lock(mutex);
    if (!requests.ok()) return std::nullopt;
    drainLocked();
    // Only geometry and frame marks trigger a fetch here; other changed properties wait for the
    // next refresh. The lookup below follows the fetch, so the returned copy holds its results.
    if (auto d = dirt.find(id); d != dirt.end() && (d->second.geometry || d->second.frame))
        fetchGeometryLocked(id);
    auto it = windows.find(id);
    if (it == windows.end()) return std::nullopt;
    return it->second;
}

// Copies what is already known and does not drain the queue, so a caller that wants the latest
// answer calls takeInEvents first.
WindowCache::Probe WindowCache::probe(xcb_window_t id) {
    std::lock_guard lock(mutex);
    Probe p;
    if (auto it = windows.find(id); it != windows.end()) p.window = it->second;
    if (auto a = answers.find(id); a != answers.end()) p.answer = a->second;
    if (auto d = dirt.find(id); d != dirt.end()) p.stale = d->second.geometry || d->second.frame;
    return p;
}

void WindowCache::fetchGeometry(xcb_window_t id) {
    std::lock_guard lock(mutex);
    fetchGeometryLocked(id);
}

void WindowCache::fetchGeometryLocked(xcb_window_t id) {
    // The window must be known before dirt[id] is touched, since that access would create an entry
    // for an unknown id. The lock is already held: `mutex` is not recursive, which is why current
    // calls this and not fetchGeometry.
    if (!windows.count(id) || !requests.ok()) return;
    Dirt& d = dirt[id];
    d.geometry = true;
    // Marks the properties that affect where the client sits, one bit a row (row 3 sets bit value
    // 8), so that they are read together with the geometry.
    for (std::size_t row = 0; row < windowProperties.size(); ++row)
        if (windowProperties[row].placesClient) d.props |= 1u << row;
    fetchDirty(id);
}

Point WindowCache::axOrigin() {
    std::lock_guard lock(mutex);
    return axOriginPoint;
}

bool WindowCache::managerMovesByMessage() {
    std::lock_guard lock(mutex);
    if (!movesByMessage) {
        const XAtoms& a = requests.atoms();
        // Asked under the lock, so other readers wait for this round trip; the answer is then kept
        // until processProperty resets it.
        PropertyValue supported = requests.property(requests.root(), a._NET_SUPPORTED, 4096);
        auto atoms = X11Props::words(supported.raw(), XCB_ATOM_ATOM);
        // A manager that lists nothing is asked the way the message convention says.
        movesByMessage =
            !atoms || std::find(atoms->begin(), atoms->end(), a._NET_MOVERESIZE_WINDOW) != atoms->end();
    }
    return *movesByMessage;
}

// ---- events -------------------------------------------------------------------------------

void WindowCache::drainLocked() {
    if (!requests.ok()) return;
    // xcb hands over ownership of each event, so it is freed here and the handlers must copy
    // whatever they keep. The loop ends when nothing is queued.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(requests.get())) {
        processEvent(ev);
        std::free(ev);
    }
}

ClientWindow* WindowCache::client(xcb_window_t id) {
    auto w = windows.find(id);
    return w == windows.end() ? nullptr : &w->second;
}

// Goes through the client map as well, so a frame whose client is no longer cached gives null
// rather than a dangling pointer.
ClientWindow* WindowCache::frameClient(xcb_window_t frame) {
    auto f = frameToClient.find(frame);
    return f == frameToClient.end() ? nullptr : client(f->second);
}

// An event is stale when its sequence lies before the fetch recorded for that slot: after a fetch
// at 100, an event at 99 is dropped and one at 100 counts. A window with no recorded fetch has no
// stale events.
bool WindowCache::stale(xcb_window_t w, std::size_t slot, std::uint32_t sequence) const {
    auto it = fetchedAt.find(w);
    return it != fetchedAt.end() && seqBefore(sequence, it->second[slot]);
}

void WindowCache::processEvent(const xcb_generic_event_t* ev) {
    // The top bit marks events sent by another client through SendEvent: 0x96 is a synthetic
    // ConfigureNotify (0x16). A response type of 0 is an error, not an event, and is handed to
    // requests before any event decoding.
    const std::uint8_t type = ev->response_type & 0x7F;
    const bool synthetic = (ev->response_type & 0x80) != 0;
    const std::uint32_t seq = ev->full_sequence;
    if (ev->response_type == 0) {
        requests.note(*reinterpret_cast<const xcb_generic_error_t*>(ev));
        return;
    }
    XConnection& conn = requests.connection();
    // RandR's event numbers are assigned at run time from a base, so they cannot be a case of the
    // switch.
    if (conn.hasRandr() && type == conn.randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
        monitorsDirty = true;
        return;
    }
    switch (type) {
        case XCB_CONFIGURE_NOTIFY:
            processConfigure(*reinterpret_cast<const xcb_configure_notify_event_t*>(ev), synthetic, seq);
            return;
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY: {
            if (synthetic) return;  // a withdrawing client's notice to the manager
            if (type == XCB_MAP_NOTIFY) {
                auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
                processMapping(e->event, e->window, true, seq);
            } else {
                auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
                processMapping(e->event, e->window, false, seq);
            }
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
            // A destroyed client is dropped, but a destroyed frame only marks its client, which
            // may live on under another parent.
            if (windows.count(e->window)) {
                forget(e->window);
            } else if (ClientWindow* w = frameClient(e->window)) {
                dirt[w->id].frame = true;
            }
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
            if (ClientWindow* w = client(e->window)) dirt[w->id].frame = true;
            return;
        }
        case XCB_PROPERTY_NOTIFY:
            processProperty(*reinterpret_cast<const xcb_property_notify_event_t*>(ev), seq);
            return;
        default:
            return;
    }
}

void WindowCache::processConfigure(const xcb_configure_notify_event_t& e, bool synthetic, std::uint32_t seq) {
    const xcb_window_t root = requests.root();
    // The root itself changed size, so the monitor layout has to be read again.
    if (e.event == root && e.window == root) {
        monitorsDirty = true;
        return;
    }
    // The window the event concerns: a client, through its frame or itself.
    ClientWindow* w = nullptr;
    if (e.event == root)
        w = frameClient(e.window);
    else if (e.window == e.event)
        w = client(e.event);
    if (!w) return;
    // Kept so that the end of the function can tell a real change from an event that repeated
    // known values or was skipped as stale.
    const std::pair<Rect, Size> before{w->frameRect, w->clientSize};
    if (e.event == root) {
        if (!synthetic && !stale(w->id, frameSlot, seq)) {
            const double b = e.border_width;
            // X sizes exclude the border while x and y name the outer corner. An 800 by 600 window
            // with border 2 gives a frame of 804 by 604; if it is its own frame, the client sits
            // at offset 2, 2 and keeps 800 by 600.
            w->frameRect = Rect(e.x, e.y, e.width + 2 * b, e.height + 2 * b);
            if (w->frame == w->id) {
                w->clientOffset = {b, b};
                w->clientSize = {double(e.width), double(e.height)};
            }
        }
    } else if (!synthetic && w->frame != w->id && !stale(w->id, clientSlot, seq)) {
        // Reported by the client itself, so x and y are relative to its parent, not to the root.
        w->clientSize = {double(e.width), double(e.height)};
        const Point pos{double(e.x), double(e.y)};
        if (!(pos == w->clientParentPos)) {
            // The client moved inside its frame: the decorations changed; fetch its place again.
            w->clientParentPos = pos;
            dirt[w->id].geometry = true;
        }
    }
    // A writer waiting for this window hears the manager here, whichever thread took the event in.
    const bool changed = !(w->frameRect == before.first && w->clientSize == before.second);
    // A synthetic notice counts as an answer even though its coordinates are not applied. A real
    // event counts only if it changed something.
    if (!synthetic && !changed) return;
    ConfigureAnswer& answer = answers[w->id];
    answer.sequence = seq;
    answer.heardAt = std::chrono::steady_clock::now();
    // Frame and client report their sizes in separate events, so between the two the cache can
    // hold a mixed state; such states are not recorded as places the window stood.
    if (!changed || !w->sizesConsistent()) return;
    if (const auto outer = w->outerFrame()) {
        // Drops the oldest entry once 8 are held, which keeps the list bounded and in order.
        if (answer.stood.size() == ConfigureAnswer::framesKept) answer.stood.erase(answer.stood.begin());
        answer.stood.push_back({seq, *outer});
    }
}

void WindowCache::processMapping(xcb_window_t event, xcb_window_t window, bool mapped, std::uint32_t seq) {
    if (event == requests.root()) {
        if (ClientWindow* w = frameClient(window); w && !stale(w->id, frameSlot, seq)) {
            w->frameMapped = mapped;
            // An undecorated window is its own frame, so the root's report settles both flags.
            if (w->frame == w->id) w->clientMapped = mapped;
        }
    } else if (ClientWindow* w = client(event); w && window == event && !stale(w->id, clientSlot, seq)) {
        w->clientMapped = mapped;
    }
}

void WindowCache::processProperty(const xcb_property_notify_event_t& e, std::uint32_t seq) {
    const XAtoms& a = requests.atoms();
    if (e.window == requests.root()) {
        if (e.atom == a._NET_CLIENT_LIST) clientListDirty = true;
        if (e.atom == a._NET_ACTIVE_WINDOW) activeDirty = true;
        // Drops the cached answer, for instance when a new manager takes over;
        // managerMovesByMessage asks again on its next call.
        if (e.atom == a._NET_SUPPORTED || e.atom == a._NET_SUPPORTING_WM_CHECK) movesByMessage.reset();
        return;
    }
    ClientWindow* w = client(e.window);
    if (!w) return;
    const auto row = windowPropertyRow(e.atom, a);
    // Ignores properties the cache does not track, and changes older than the last fetch of that
    // row, whose value was already read.
    if (!row || stale(w->id, *row, seq)) return;
    Dirt& d = dirt[w->id];
    d.props |= 1u << *row;
    if (windowProperties[*row].placesClient) d.geometry = true;
}

bool WindowCache::anyDirt() const {
    if (clientListDirty || activeDirty || (monitorsDirty && requests.connection().hasRandr()) ||
        !pendingNew.empty())
        return true;
    // Entries may remain with no mark set until refresh erases them, so each is tested instead of
    // the map's size.
    return std::any_of(dirt.begin(), dirt.end(), [](const auto& entry) { return entry.second.any(); });
}

}  // namespace ostrel
