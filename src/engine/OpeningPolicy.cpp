// The opening decision and the policy's JSON form.
#include "engine/OpeningPolicy.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "geometry/OstrelGeo.h"

namespace ostrel {

namespace {

// The earlier identifier counts as well, so a rule stored under it still applies to the
// application.
bool listed(const std::set<std::string>& set, const OpeningWindow& w) {
    return set.count(w.appId) != 0 || (w.earlierAppId && set.count(*w.earlierAppId) != 0);
}

template <typename T>
const T* entryFor(const std::map<std::string, T>& map, const OpeningWindow& w) {
    // An entry under the current identifier wins over one under the earlier one. The pointer
    // refers into the map, so it is valid only while the policy keeps that entry.
    if (auto it = map.find(w.appId); it != map.end()) return &it->second;
    if (w.earlierAppId)
        if (auto it = map.find(*w.earlierAppId); it != map.end()) return &it->second;
    return nullptr;
}

OpeningDecision alone(const char* reason) { return {OpeningDecision::Kind::leaveAlone, Rect(), reason}; }

// Touching the area's edges counts as inside; an empty frame never does.
bool inside(const Rect& frame, const Rect& area) {
    return frame.width() > 0 && frame.height() > 0 && frame.minX() >= area.minX() &&
           frame.minY() >= area.minY() && frame.maxX() <= area.maxX() && frame.maxY() <= area.maxY();
}

}  // namespace

// The first matching check decides, so the order is the precedence: reasons to leave the window
// alone come first, then the application's frame, then its size, then filling the work area.
OpeningDecision decideOpening(const OpeningPolicy& policy, const OpeningWindow& w) {
    if (!policy.active) return alone("inactive");
    if (w.appId.empty()) return alone("no application");
    if (!w.normal) return alone("not a normal window");
    if (!w.resizable) return alone("fixed size");
    if (w.fullScreen) return alone("full screen");
    if (w.workArea.width() <= 0 || w.workArea.height() <= 0) return alone("no work area");
    if (listed(policy.leaveAlone, w)) return alone("application left alone");
    if (policy.leaveUtilitiesAlone && w.utility) return alone("utility");
    // A window that asks to open at a snap zone keeps that place, even when its application has a
    // stored frame or size.
    if (OstrelGeo::isAtSnapZone(w.requested, w.workArea, policy.zonePosTol, policy.zoneSizeTol))
        return alone("snap zone");
    if (const Rect* frame = entryFor(policy.frames, w)) {
        // An unusable frame ends the decision here; it does not fall through to the size or to
        // filling the work area.
        if (!inside(*frame, w.workArea)) return alone("frame outside the work area");
        return {OpeningDecision::Kind::frame, *frame, "application frame"};
    }
    if (const Size* size = entryFor(policy.sizes, w)) {
        // A size larger than the work area is cut to it, each side on its own. In a work area of
        // (0,25 1440×875), a size of 1000×900 becomes 1000×875 and is centred at x = (1440 - 1000)
        // / 2 = 220, y = 25.
        const double width = std::min(size->width, w.workArea.width());
        const double height = std::min(size->height, w.workArea.height());
        // The work area is known to be positive by now, so only a stored size that is zero or
        // negative ends here.
        if (width <= 0 || height <= 0) return alone("empty size");
        const Rect centred(w.workArea.minX() + (w.workArea.width() - width) / 2,
                           w.workArea.minY() + (w.workArea.height() - height) / 2, width, height);
        return {OpeningDecision::Kind::frame, centred, "application size"};
    }
    if (policy.fillWorkArea) return {OpeningDecision::Kind::fillWorkArea, w.workArea, "work area"};
    return alone("nothing to open at");
}

std::string openingPolicyJson(const OpeningPolicy& policy) {
    using nlohmann::json;
    // Starting from an object makes an empty map come out as {} rather than null; the same goes
    // for sizes below.
    json frames = json::object();
    for (const auto& [id, r] : policy.frames)
        frames[id] = {{"x", r.minX()}, {"y", r.minY()}, {"width", r.width()}, {"height", r.height()}};
    json sizes = json::object();
    for (const auto& [id, s] : policy.sizes) sizes[id] = {{"width", s.width}, {"height", s.height}};
    const json out = {
        {"active", policy.active},
        {"leaveAlone", json(std::vector<std::string>(policy.leaveAlone.begin(), policy.leaveAlone.end()))},
        {"frames", frames},
        {"sizes", sizes},
        {"fillWorkArea", policy.fillWorkArea}};
    // Application identifiers come from other programs: invalid UTF-8 is replaced, never thrown.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ostrel
