#include "wiring/WaylandOpeningPolicy.h"

#include <algorithm>

namespace ostrel {

agent::OpeningPolicy openingPolicyFrom(MaximizeEngine& engine, bool trusted) {
    agent::OpeningPolicy policy;
    policy.active = trusted && !engine.paused();
    for (const auto& id : MaximizeEngine::defaultExcludedBundleIDs()) policy.leaveAlone.push_back(id);
    for (const auto& id : engine.excludedBundleIDs()) policy.leaveAlone.push_back(id);
    policy.leaveAlone.push_back(engine.selfBundleID());
    std::sort(policy.leaveAlone.begin(), policy.leaveAlone.end());
    policy.leaveAlone.erase(std::unique(policy.leaveAlone.begin(), policy.leaveAlone.end()),
                            policy.leaveAlone.end());
    // Centring at a smaller size is the engine's own judgement; the agent only fills.
    policy.fillWorkArea = !engine.topCenterMode();
    return policy;
}

}  // namespace ostrel
