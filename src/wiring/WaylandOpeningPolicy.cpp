#include "wiring/WaylandOpeningPolicy.h"

#include <algorithm>

namespace ostrel {

agent::OpeningPolicy openingPolicyFrom(MaximizeEngine& engine, bool trusted) {
    agent::OpeningPolicy policy;
    policy.active = trusted && !engine.paused();
    // The engine's own lists: applications it leaves alone or centres (the built-in utilities,
    // the user's exclusions) are the engine's to place, and so is this program.
    for (const auto& id : MaximizeEngine::defaultExcludedBundleIDs()) policy.leaveAlone.push_back(id);
    for (const auto& id : engine.excludedBundleIDs()) policy.leaveAlone.push_back(id);
    policy.leaveAlone.push_back(engine.selfBundleID());
    std::sort(policy.leaveAlone.begin(), policy.leaveAlone.end());
    policy.leaveAlone.erase(std::unique(policy.leaveAlone.begin(), policy.leaveAlone.end()),
                            policy.leaveAlone.end());
    // Everything else fills its work area at once; where the engine judges otherwise (a focus
    // size on a big display, a remembered frame) its evaluation moves the window afterwards.
    policy.fillWorkArea = true;
    return policy;
}

}  // namespace ostrel
