// Forwarding of the menu's engine calls to MaximizeEngine, and the tray controller over the real engine.
#include "menubar/MaximizeEngineControls.h"

#include "engine/MaximizeEngine.h"
#include "menubar/StatusItemController.h"

namespace ostrel {

// Passes the menu's calls straight to the engine: each forwarder makes one engine call of the same
// name, hands over its argument as it came and returns the result untouched. The forwarders cache
// nothing and take no lock, so two reads in a row are two engine calls, and a read followed by a
// set is not one atomic step. The constructor at the end puts such a forwarder around an engine
// before it delegates.
bool MaximizeEngineControls::paused() { return engine.paused(); }
// Setting and persisting are forwarded as two calls, and nothing here makes the second follow from
// the first: the caller issues both, the setter first.
void MaximizeEngineControls::setPaused(bool value) { engine.setPaused(value); }
void MaximizeEngineControls::persistPaused() { engine.persistPaused(); }
bool MaximizeEngineControls::topCenterMode() { return engine.topCenterMode(); }
void MaximizeEngineControls::setTopCenterMode(bool value) { engine.setTopCenterMode(value); }
void MaximizeEngineControls::persistTopCenterMode() { engine.persistTopCenterMode(); }
bool MaximizeEngineControls::focusSizeBigDisplays() { return engine.focusSizeBigDisplays(); }
void MaximizeEngineControls::setFocusSizeBigDisplays(bool value) { engine.setFocusSizeBigDisplays(value); }
void MaximizeEngineControls::persistFocusSizeBigDisplays() { engine.persistFocusSizeBigDisplays(); }

// Identifiers go through unchecked; an empty one reaches the engine like any other.
bool MaximizeEngineControls::excludesBundleID(const std::string& bid) { return engine.excludesBundleID(bid); }
bool MaximizeEngineControls::topCentersBundleID(const std::string& bid) {
    return engine.topCentersBundleID(bid);
}
bool MaximizeEngineControls::maximizesBundleID(const std::string& bid) {
    return engine.maximizesBundleID(bid);
}
// Returned by value, so a list the caller holds does not follow later toggles.
std::vector<std::string> MaximizeEngineControls::excludedBundleIDs() { return engine.excludedBundleIDs(); }
void MaximizeEngineControls::toggleExclusion(const std::string& bid) { engine.toggleExclusion(bid); }
void MaximizeEngineControls::toggleTopCenter(const std::string& bid) { engine.toggleTopCenter(bid); }
void MaximizeEngineControls::toggleMaximizeApp(const std::string& bid) { engine.toggleMaximizeApp(bid); }

// The interface describes this call and the next as queued on the engine's queue, so a return does
// not mean that windows have moved.
void MaximizeEngineControls::maximizeAllNow() { engine.maximizeAllNow(); }
void MaximizeEngineControls::reevaluateAll() { engine.reevaluateAll(); }
std::int64_t MaximizeEngineControls::cannotFillCount() { return engine.cannotFillCount(); }
std::string MaximizeEngineControls::selfBundleID() { return engine.selfBundleID(); }

// Kept here so that programs using only the EngineControls constructor never link the engine.
StatusItemController::StatusItemController(MaximizeEngine& engine, StatusBar& statusBar,
                                           Permissions& permissions, LoginItem& loginItem,
                                           EventTracker& tracker, UserDefaults& defaults,
                                           Workspace& workspace, DisplayProvider& displays,
                                           InputEvents& input, SerialQueue& mainQueue,
                                           Application& application, SystemInfo& systemInfo)
    : StatusItemController(std::make_unique<MaximizeEngineControls>(engine), nullptr, statusBar, permissions,
                           loginItem, tracker, defaults, workspace, displays, input, mainQueue, application,
                           systemInfo) {}

}  // namespace ostrel
