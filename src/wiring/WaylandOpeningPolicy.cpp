#include "wiring/WaylandOpeningPolicy.h"

namespace ostrel {

agent::OpeningPolicy openingPolicyFrom(MaximizeEngine& engine, bool trusted,
                                       const std::function<std::vector<std::string>()>& utilityApplications) {
    // The policy the engine publishes at every pass, the same one the X11 pre-map placement
    // applies: the remembered frame of an application's first window where it is known before
    // the window opens; other remembered placements, centred and excluded applications and
    // this program are left to the engine's first sight. Frames are still in window space.
    const std::shared_ptr<const OpeningPolicy> published = engine.openingPolicy();
    agent::OpeningPolicy policy;
    policy.active = trusted && published->active;
    policy.leaveAlone.assign(published->leaveAlone.begin(), published->leaveAlone.end());
    // The agent knows no categories: the utilities the engine centres are named to it.
    if (published->leaveUtilitiesAlone && utilityApplications)
        for (std::string& app : utilityApplications())
            if (!published->leaveAlone.count(app)) policy.leaveAlone.push_back(std::move(app));
    policy.frames = published->frames;
    policy.sizes = published->sizes;
    policy.fillWorkArea = published->fillWorkArea;
    return policy;
}

}  // namespace ostrel
