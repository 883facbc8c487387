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

void MaximizeEngine::publishOpeningPolicy(bool trusted) {
    OpeningPolicy policy;
    policy.zonePosTol = tuning.zonePosTol;
    policy.zoneSizeTol = tuning.zoneSizeTol;
    if (trusted && placeNewWindowsAtOnce) {
        // A window with any placement remembered for these displays may be restored to it at
        // first sight; which one depends on its title, unknown before the map: left alone.
        for (const std::string& rest : placements.keysUnder(screens.configSignature())) {
            const auto bar = rest.find('|');
            if (bar != 0) policy.leaveAlone.insert(rest.substr(0, bar));
        }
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
    }
    std::lock_guard guard(policyLock);
    if (*publishedPolicy == policy) return;
    publishedPolicy = std::make_shared<const OpeningPolicy>(std::move(policy));
}

}  // namespace ostrel
