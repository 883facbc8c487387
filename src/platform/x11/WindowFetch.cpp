// The cache's batched fetches: each round sends every request it knows to make and then takes
// the replies, one round trip. A new window needs a second round to find its frame (a third
// under managers that nest a container between frame and client).
#include <xcb/randr.h>
#include <xcb/res.h>

#include <set>

#include "platform/x11/MonitorLayout.h"
#include "platform/x11/WindowCache.h"

namespace ostrel {

namespace {

// Turns the cache's dirty marks into X requests and folds the replies back into its maps.
// fetchDirty loops over rounds: sendRound moves the marks it can serve and the queue of new
// windows into a FetchRound, then the take methods read that round's cookies. Replies make more
// work: a client list queues new windows, and a window whose parent is not the root goes into the
// resolving list, both for the next round. New windows must be stored before their properties are
// applied, so the order of the take calls matters.
constexpr std::uint32_t clientListWords = 16384;
// Ends the climb in a deep tree or one that keeps changing. From a dirty client list, round 0
// reads the list, round 1 the new window, and rounds 2 to 7 leave six steps up through its
// ancestors.
constexpr int maxRounds = 8;

}  // namespace

struct WindowCache::FetchRound {
    struct PropReq {
        xcb_window_t w;
        std::size_t row;
        xcb_get_property_cookie_t cookie;
    };
    struct GeoReq {
        xcb_window_t w;
        xcb_get_geometry_cookie_t frame, client;
        xcb_translate_coordinates_cookie_t offset;
    };
    // Whether a window is a frame (a child of the root), and if so where it stands and whether it
    // is mapped: asked of every new window and of every candidate for a window's frame.
    struct PlaceCookies {
        xcb_get_geometry_cookie_t geometry;
        xcb_query_tree_cookie_t tree;
        xcb_get_window_attributes_cookie_t attrs;
    };
    struct PlaceReplies {
        XReply<xcb_get_geometry_reply_t> geometry;
        XReply<xcb_query_tree_reply_t> tree;
        XReply<xcb_get_window_attributes_reply_t> attrs;
        // All three came: the window still exists.
        bool complete() const { return geometry && tree && attrs; }
        // Needs attrs, so call it after complete() has said yes. A window that is itself mapped
        // under an unmapped parent counts as mapped.
        bool mapped() const { return attrs->map_state != XCB_MAP_STATE_UNMAPPED; }
    };
    struct NewReq {
        xcb_window_t w;
        PlaceCookies place;
        xcb_res_query_client_ids_cookie_t res;
        std::uint32_t firstSeq;
    };
    struct AncReq {
        Ancestor a;
        PlaceCookies place;
        xcb_translate_coordinates_cookie_t offset;
    };
    // The braces evaluate left to right, so the geometry request has the lowest sequence of the
    // three; takeAncestors stamps the frame with it.
    static PlaceCookies askPlace(XRequests& requests, xcb_window_t w) {
        xcb_connection_t* c = requests.get();
        PlaceCookies q{xcb_get_geometry(c, w), xcb_query_tree(c, w), xcb_get_window_attributes(c, w)};
        requests.sent(3);
        return q;
    }
    // Takes all three replies even when the first failed, since xcb holds a reply until somebody
    // collects it.
    static PlaceReplies takePlace(XRequests& requests, const PlaceCookies& q) {
        return {requests.take(xcb_get_geometry_reply, q.geometry),
                requests.take(xcb_query_tree_reply, q.tree),
                requests.take(xcb_get_window_attributes_reply, q.attrs)};
    }
    bool wantList = false, wantActive = false, wantMonitors = false;
    xcb_get_property_cookie_t listCookie{}, activeCookie{};
    xcb_randr_get_monitors_cookie_t monitorsCookie{};
    std::vector<PropReq> props;
    std::vector<GeoReq> geos;
    std::vector<NewReq> newReqs;
    std::vector<AncReq> ancReqs;
};

// A zero `only` means every window. The loop ends when a round had nothing to send, requests.ok()
// turned false or the rounds ran out.
void WindowCache::fetchDirty(xcb_window_t only) {
    std::vector<Ancestor> resolving;
    for (int round = 0; round < maxRounds && requests.ok(); ++round) {
        FetchRound r;
        if (!sendRound(r, only, resolving)) break;
        requests.waited();
        // Replies, in the order asked.
        takeRoot(r);
        takeNewWindows(r, resolving);
        takeProperties(r);
        takeAncestors(r, resolving);
        takeGeometries(r);
    }
}

// Marks are cleared as the requests go out, not when the replies arrive, so a mark set while
// replies are handled, as takeGeometries does, survives for the next round.
bool WindowCache::sendRound(FetchRound& r, xcb_window_t only, std::vector<Ancestor>& resolving) {
    xcb_connection_t* c = requests.get();
    const xcb_window_t root = requests.root();
    for (auto& [id, d] : dirt)
        if (d.frame && (only == 0 || id == only)) {
            d.frame = false;
            // The search starts with the window as its own candidate, which is right for one that
            // sits directly under the root.
            resolving.push_back({id, id});
        }
    // Restricted to one window, the root and new windows wait for the next refresh.
    std::vector<xcb_window_t> news;
    if (only == 0) {
        r.wantList = clientListDirty;
        r.wantActive = activeDirty;
        r.wantMonitors = monitorsDirty && requests.connection().hasRandr();
        clientListDirty = activeDirty = monitorsDirty = false;
        news.swap(pendingNew);
    }
    if (r.wantList)
        r.listCookie = requests.requestProperty(root, requests.atoms()._NET_CLIENT_LIST, clientListWords);
    if (r.wantActive) r.activeCookie = requests.requestProperty(root, requests.atoms()._NET_ACTIVE_WINDOW, 1);
    if (r.wantMonitors) {
        // The 1 asks for active monitors, leaving out disabled ones.
        r.monitorsCookie = xcb_randr_get_monitors(c, root, 1);
        requests.sent();
    }
    const auto askProperty = [&](xcb_window_t w, std::size_t row) {
        const WindowProperty& p = windowProperties[row];
        r.props.push_back({w, row, requests.requestProperty(w, p.atom(requests.atoms()), p.maxWords)});
    };
    for (xcb_window_t w : news) {
        FetchRound::NewReq q{};
        q.w = w;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Events are selected before anything is read: a change after the read then brings an
        // event, where the other order would lose a change falling between the two.
        q.firstSeq = xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask).sequence;
        requests.sent();
        for (std::size_t row = 0; row < windowProperties.size(); ++row) askProperty(w, row);
        q.place = FetchRound::askPlace(requests, w);
        if (requests.connection().hasResourceExtension()) {
            xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            q.res = xcb_res_query_client_ids(c, 1, &spec);
            requests.sent();
        }
        r.newReqs.push_back(q);
    }
    for (const Ancestor& a : resolving) {
        const FetchRound::PlaceCookies place = FetchRound::askPlace(requests, a.candidate);
        // Translating the client's origin into the candidate gives the client's place inside it,
        // whatever containers lie between.
        r.ancReqs.push_back({a, place, xcb_translate_coordinates(c, a.client, a.candidate, 0, 0)});
        requests.sent();
    }
    resolving.clear();
    for (auto& [id, d] : dirt) {
        if (only != 0 && id != only) continue;
        auto wit = windows.find(id);
        if (wit == windows.end()) continue;
        // Bit n of props stands for row n of windowProperties: a value of 5 asks for rows 0 and 2,
        // the type and WM_STATE.
        for (std::size_t row = 0; row < windowProperties.size(); ++row)
            if (d.props & (1u << row)) askProperty(id, row);
        d.props = 0;
        // With no frame found yet there is nothing to measure against, so the mark waits.
        if (d.geometry && wit->second.frame != 0) {
            const xcb_window_t frame = wit->second.frame;
            r.geos.push_back({id, xcb_get_geometry(c, frame), xcb_get_geometry(c, id),
                              xcb_translate_coordinates(c, id, frame, 0, 0)});
            requests.sent(3);
            d.geometry = false;
        }
    }
    return r.wantList || r.wantActive || r.wantMonitors || !r.props.empty() || !r.geos.empty() ||
           !r.newReqs.empty() || !r.ancReqs.empty();
}

void WindowCache::takeRoot(FetchRound& r) {
    if (r.wantList) {
        PropertyValue v = requests.takeProperty(r.listCookie);
        // A list that does not decode counts as empty, and setClientList then forgets every window
        // of the old one.
        setClientList(X11Props::words(v.raw(), XCB_ATOM_WINDOW).value_or(std::vector<std::uint32_t>{}));
    }
    if (r.wantActive) {
        PropertyValue v = requests.takeProperty(r.activeCookie);
        activeWindow = X11Props::firstWord(v.raw(), XCB_ATOM_WINDOW).value_or(0);
    }
    if (r.wantMonitors) {
        auto reply = requests.take(xcb_randr_get_monitors_reply, r.monitorsCookie);
        std::vector<MonitorInfo> list;
        if (reply)
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                MonitorInfo m;
                m.primary = it.data->primary != 0;
                m.rect = Rect(it.data->x, it.data->y, it.data->width, it.data->height);
                list.push_back(m);
            }
        axOriginPoint = MonitorLayout::axOrigin(MonitorLayout::ordered(std::move(list)));
    }
}

void WindowCache::takeNewWindows(FetchRound& r, std::vector<Ancestor>& resolving) {
    for (FetchRound::NewReq& q : r.newReqs) {
        const FetchRound::PlaceReplies place = FetchRound::takePlace(requests, q.place);
        std::optional<std::int32_t> resPid;
        if (requests.connection().hasResourceExtension()) {
            auto ids = requests.take(xcb_res_query_client_ids_reply, q.res);
            if (ids) resPid = localClientPid(*ids);
        }
        if (!place.complete()) continue;  // gone already; the client list will drop it
        const xcb_get_geometry_reply_t& g = *place.geometry;
        ClientWindow w;
        w.id = q.w;
        w.resPid = resPid;
        w.clientSize = {double(g.width), double(g.height)};
        w.clientParentPos = {double(g.x), double(g.y)};
        w.clientMapped = place.mapped();
        // Every slot starts at the event selection's sequence, which is older than the reads that
        // follow it; takeProperties then raises the slot of each row it applies.
        fetchedAt[q.w].fill(q.firstSeq);
        // A parent that is the root means there is no manager frame: the window is its own.
        // Otherwise the parent is the first candidate for the next round.
        if (place.tree->parent == requests.root())
            setFrame(w, q.w, g, Point{0, 0}, w.clientMapped);
        else
            resolving.push_back({q.w, place.tree->parent});
        windows.emplace(q.w, std::move(w));
        index.invalidate();
    }
}

void WindowCache::takeProperties(FetchRound& r) {
    for (FetchRound::PropReq& q : r.props) {
        PropertyValue v = requests.takeProperty(q.cookie);
        // takeRoot may have forgotten this window, or takeNewWindows skipped it, earlier in this
        // same round.
        auto wit = windows.find(q.w);
        if (wit == windows.end()) continue;
        applyProperty(wit->second, q.row, v);
        fetchedAt[q.w][q.row] = q.cookie.sequence;
    }
}

void WindowCache::takeAncestors(FetchRound& r, std::vector<Ancestor>& resolving) {
    for (FetchRound::AncReq& q : r.ancReqs) {
        const FetchRound::PlaceReplies place = FetchRound::takePlace(requests, q.place);
        auto off = requests.take(xcb_translate_coordinates_reply, q.offset);
        auto wit = windows.find(q.a.client);
        if (wit == windows.end() || !place.complete() || !off) continue;
        ClientWindow& w = wit->second;
        const xcb_window_t parent = place.tree->parent;
        // Not at the top yet: go up one level. For client 10 in container 20 in frame 30,
        // candidate 20 has parent 30, so 10 is queued with 30, whose parent is the root.
        if (parent != requests.root() && parent != XCB_WINDOW_NONE) {
            resolving.push_back({q.a.client, parent});
            continue;
        }
        // The candidate is the frame: a child of the root.
        setFrame(w, q.a.candidate, *place.geometry, Point{double(off->dst_x), double(off->dst_y)},
                 place.mapped());
        fetchedAt[w.id][frameSlot] = q.place.geometry.sequence;  // the first request of the group
    }
}

void WindowCache::setFrame(ClientWindow& w, xcb_window_t frame, const xcb_get_geometry_reply_t& g,
                           Point clientInside, bool mapped) {
    // The old entry goes only if it still names this window; another client may have been recorded
    // under that frame since.
    if (w.frame != frame) {
        auto old = frameToClient.find(w.frame);
        if (old != frameToClient.end() && old->second == w.id) frameToClient.erase(old);
    }
    // X gives the outer corner of the border but a width without it: width 100 with border 2 makes
    // a frame 104 wide. Offsets count from inside the border, so a client at 5 gets 7.
    const double b = g.border_width;
    w.frame = frame;
    w.frameRect = Rect(g.x, g.y, g.width + 2 * b, g.height + 2 * b);
    w.clientOffset = {clientInside.x + b, clientInside.y + b};
    w.frameMapped = mapped;
    // A window that is its own frame has one map state, so both flags must agree.
    if (w.frame == w.id) w.clientMapped = mapped;
    w.geometryKnown = true;
    frameToClient[frame] = w.id;
}

void WindowCache::takeGeometries(FetchRound& r) {
    for (FetchRound::GeoReq& q : r.geos) {
        auto fg = requests.take(xcb_get_geometry_reply, q.frame);
        auto cg = requests.take(xcb_get_geometry_reply, q.client);
        auto off = requests.take(xcb_translate_coordinates_reply, q.offset);
        auto wit = windows.find(q.w);
        if (wit == windows.end()) continue;
        ClientWindow& w = wit->second;
        if (!fg || !cg || !off) {
            dirt[q.w].frame = true;  // the frame went away under us: find it again
            continue;
        }
        const double fb = fg->border_width;
        w.frameRect = Rect(fg->x, fg->y, fg->width + 2 * fb, fg->height + 2 * fb);
        w.clientSize = {double(cg->width), double(cg->height)};
        w.clientParentPos = {double(cg->x), double(cg->y)};
        w.clientOffset = w.frame == w.id ? Point{fb, fb} : Point{off->dst_x + fb, off->dst_y + fb};
        fetchedAt[q.w][frameSlot] = q.frame.sequence;
        // The frame request was sent first, so its sequence stamps both slots and neither claims
        // to be newer than its reads.
        fetchedAt[q.w][clientSlot] = q.frame.sequence;
    }
}

void WindowCache::applyProperty(ClientWindow& w, std::size_t row, const PropertyValue& value) {
    const WindowProperty& p = windowProperties[row];
    p.apply(w, value.raw(), requests.atoms());
    if (p.namesApplication) index.identify(w);
    if (p.groupsApplications) index.invalidate();
}

void WindowCache::setClientList(const std::vector<xcb_window_t>& list) {
    const std::set<xcb_window_t> now(list.begin(), list.end());
    // forget leaves clientList alone, which is what allows the loop to run over it.
    for (xcb_window_t w : clientList)
        if (!now.count(w)) forget(w);
    const std::set<xcb_window_t> pending(pendingNew.begin(), pendingNew.end());
    for (xcb_window_t w : list)
        if (w != XCB_WINDOW_NONE && !windows.count(w) && !pending.count(w)) pendingNew.push_back(w);
    // Keep each window once, in the manager's order.
    clientList.clear();
    std::set<xcb_window_t> seen;
    // A list of 5, 7, 5, 0 is kept as 5, 7.
    for (xcb_window_t w : list)
        if (w != XCB_WINDOW_NONE && seen.insert(w).second) clientList.push_back(w);
    index.invalidate();
}

// Works for a window that was never stored too: the erases by id then do nothing. A new map keyed
// by window needs its erase here.
void WindowCache::forget(xcb_window_t window) {
    auto it = windows.find(window);
    if (it != windows.end()) {
        auto f = frameToClient.find(it->second.frame);
        if (f != frameToClient.end() && f->second == window) frameToClient.erase(f);
        windows.erase(it);
    }
    dirt.erase(window);
    fetchedAt.erase(window);
    answers.erase(window);
    index.invalidate();
}

}  // namespace ostrel
