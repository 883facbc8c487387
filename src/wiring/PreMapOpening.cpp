// Translation between the X reader's facts and the engine's opening decision.
#include "wiring/PreMapOpening.h"

namespace ostrel {

PreMapPlacement preMapPlacementFor(MaximizeEngine& engine, const PreMapWindow& w) {
    const auto policy = engine.openingPolicy();
    OpeningWindow opening;
    opening.appId = w.appId;
    opening.earlierAppId = w.earlierAppId;
    opening.utility = MaximizeEngine::isUtilityByCategory(w.categories);
    opening.normal = w.normal;
    opening.resizable = w.resizable;
    opening.fullScreen = w.fullScreen;
    opening.requested = w.requested;
    opening.workArea = w.workArea;
    // A frame of its own is not asked for before the map: only filling the work area is carried
    // out there, through the manager's maximize state.
    return decideOpening(*policy, opening).kind == OpeningDecision::Kind::fillWorkArea
               ? PreMapPlacement::fillWorkArea
               : PreMapPlacement::none;
}

}  // namespace ostrel
