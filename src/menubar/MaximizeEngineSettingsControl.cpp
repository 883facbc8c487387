// Forwarding of the menu's engine calls to MaximizeEngine.
#include "menubar/MaximizeEngineSettingsControl.h"

#include "engine/MaximizeEngine.h"

namespace ostrel {

// Implements the settings interface by delegation: every method makes exactly one call on the
// referenced engine and adds no state, check or lock of its own. Whatever a call guarantees about
// threads, storage or bad input therefore comes from the engine.
bool MaximizeEngineSettingsControl::paused() { return engine.paused(); }
void MaximizeEngineSettingsControl::setPaused(bool value) { engine.setPaused(value); }
void MaximizeEngineSettingsControl::persistPaused() { engine.persistPaused(); }
bool MaximizeEngineSettingsControl::topCenterMode() { return engine.topCenterMode(); }
void MaximizeEngineSettingsControl::setTopCenterMode(bool value) { engine.setTopCenterMode(value); }
// Not reached from the setter above; a caller that wants the new value kept calls it afterwards,
// as the controller's mode toggles do.
void MaximizeEngineSettingsControl::persistTopCenterMode() { engine.persistTopCenterMode(); }
bool MaximizeEngineSettingsControl::focusSizeBigDisplays() { return engine.focusSizeBigDisplays(); }
void MaximizeEngineSettingsControl::setFocusSizeBigDisplays(bool value) {
    engine.setFocusSizeBigDisplays(value);
}
void MaximizeEngineSettingsControl::persistFocusSizeBigDisplays() { engine.persistFocusSizeBigDisplays(); }

// The three queries test the identifier exactly as given; trying an application's earlier
// identifier as well is left to StatusItemController::ruleHolds.
bool MaximizeEngineSettingsControl::excludesBundleID(const std::string& bid) {
    return engine.excludesBundleID(bid);
}
bool MaximizeEngineSettingsControl::topCentersBundleID(const std::string& bid) {
    return engine.topCentersBundleID(bid);
}
bool MaximizeEngineSettingsControl::maximizesBundleID(const std::string& bid) {
    return engine.maximizesBundleID(bid);
}
std::vector<std::string> MaximizeEngineSettingsControl::excludedBundleIDs() {
    return engine.excludedBundleIDs();
}
// A toggle carries no wanted state, so a caller that needs a definite result asks the matching
// query first.
void MaximizeEngineSettingsControl::toggleExclusion(const std::string& bid) { engine.toggleExclusion(bid); }
void MaximizeEngineSettingsControl::toggleTopCenter(const std::string& bid) { engine.toggleTopCenter(bid); }
void MaximizeEngineSettingsControl::toggleMaximizeApp(const std::string& bid) {
    engine.toggleMaximizeApp(bid);
}

void MaximizeEngineSettingsControl::maximizeAllNow() { engine.maximizeAllNow(); }
void MaximizeEngineSettingsControl::reevaluateAll() { engine.reevaluateAll(); }
std::int64_t MaximizeEngineSettingsControl::cannotFillCount() { return engine.cannotFillCount(); }
std::string MaximizeEngineSettingsControl::selfBundleID() { return engine.selfBundleID(); }

}  // namespace ostrel
