// The engine's side of the opening policy: built at every pass from what the first sight of a
// window reads (rules, modes, stored placements, the displays), published under a lock of its own.
#include <algorithm>

#include "engine/MaximizeEngine.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementStore.h"

namespace ostrel {

std::shared_ptr<const OpeningPolicy> MaximizeEngine::openingPolicy() {
    static const auto inactive = std::make_shared<const OpeningPolicy>();
    // The pause is read as it is now, not as the latest pass saw it.
    if (rules.paused()) return inactive;
    std::lock_guard guard(policyLock);
    return publishedPolicy;
}

std::optional<Rect> MaximizeEngine::firstWindowFrame(const std::string& bid,
                                                     const EngineRules::OpeningRules& opening) {
    // Top-centre mode centres utilities, which only a running application's categories tell:
    // an application not seen running yet is left to the first sight.
    if (opening.topCenterMode) {
        const auto seen = seenDefaultListed.find(bid);
        if (seen == seenDefaultListed.end() || seen->second) return std::nullopt;
    }
    // The key of an application's only window has no title part. Read under the identifier
    // alone, the record's own: nothing is moved between identifiers from here.
    static const std::optional<std::string> noEarlier;
    static const std::string noTitle;
    const auto restored = recall.restoredPlacement({bid, noEarlier, 1, noTitle});
    if (!restored) return std::nullopt;
    // The first sight judges the window where it stands, that is at this frame: on a display
    // that focus sizing centres on, it would be centred instead (unless it is one of the
    // applications focus sizing spares, which is not worth knowing here).
    const auto displayClass = screens.owningClassAX(*restored);
    if (!displayClass) return std::nullopt;
    if (opening.focusSizeBigDisplays && *displayClass != DisplayClass::builtInSmall) return std::nullopt;
    return restored;
}

void MaximizeEngine::publishOpeningPolicy(bool trusted) {
    OpeningPolicy policy;
    policy.zonePosTol = tuning.zonePosTol;
    policy.zoneSizeTol = tuning.zoneSizeTol;
    if (trusted && placeNewWindowsAtOnce) {
        if (!selfBundleID().empty()) policy.leaveAlone.insert(selfBundleID());
        const auto classes = screens.displayClasses();
        const bool anyLarge = std::any_of(classes.begin(), classes.end(),
                                          [](DisplayClass c) { return c != DisplayClass::builtInSmall; });
        const EngineRules::OpeningRules opening = rules.openingRules();
        // The pause is not part of what is published: openingPolicy() applies it as it is when
        // asked, so that a window opened right after a resume is placed like any other.
        policy.active = true;
        policy.leaveAlone.insert(opening.excluded.begin(), opening.excluded.end());
        policy.leaveAlone.insert(opening.topCenterApps.begin(), opening.topCenterApps.end());
        if (opening.topCenterMode) {
            // Centred by the engine: listed utilities, and those that are utilities by category.
            policy.leaveAlone.insert(defaultExcludedBundleIDs().begin(), defaultExcludedBundleIDs().end());
            policy.leaveUtilitiesAlone = true;
        }
        // Focus sizing centres most windows on a large display; which display a window opens
        // on is the manager's choice, so with any such display nothing fills at opening.
        policy.fillWorkArea = !(opening.focusSizeBigDisplays && anyLarge);

        // Placements remembered for these displays. The one of an application's only window is
        // known before it opens and is published as its frame; the agent gives it to a window
        // of the application only while no other is open. Any other placement depends on the
        // window's title, unknown before the map: such applications are left alone.
        std::set<std::string> remembered, withFirstWindowKey;
        for (const std::string& rest : placements.keysUnder(screens.configSignature())) {
            const auto bar = rest.find('|');
            if (bar == 0) continue;
            const std::string bid = rest.substr(0, bar);
            remembered.insert(bid);
            if (bar != std::string::npos && bar + 1 == rest.size()) withFirstWindowKey.insert(bid);
        }
        for (const std::string& bid : remembered) {
            if (policy.leaveAlone.count(bid) != 0) continue;
            const auto frame =
                withFirstWindowKey.count(bid) != 0 ? firstWindowFrame(bid, opening) : std::nullopt;
            if (frame) {
                policy.frames.emplace(bid, *frame);
            } else {
                policy.leaveAlone.insert(bid);
            }
        }
    }
    std::lock_guard guard(policyLock);
    if (*publishedPolicy == policy) return;
    publishedPolicy = std::make_shared<const OpeningPolicy>(std::move(policy));
}

}  // namespace ostrel
