// The engine's construction and destruction, the loading of its preferences, and the forwarding
// of the built-in lists and log text forms the facade keeps for its callers.
#include "engine/BuiltInLists.h"
#include "engine/LogText.h"
#include "engine/MaximizeEngine.h"
#include "placement/PlacementStore.h"
#include "platform/UserDefaults.h"

namespace ostrel {

namespace {
constexpr const char* kMaximizeExisting = "maximizeExistingOnStartup";
constexpr const char* kPlaceNewWindowsAtOnce = "placeNewWindowsAtOnce";
}  // namespace

MaximizeEngine::MaximizeEngine(EngineCollaborators c, EngineTuning t)
    : EngineCollaborators(std::move(c)),
      tuning(t),
      rules(defaults, workspace, diag),
      cellSnap(defaults, diag, tuning),
      recall(screens, placements, diag, clock),
      trustGate(trust, diag),
      prompts(queue, clock, tuning.promptTickSpacing, [this] { runPass(false, Yield::toPromptTicks); }) {}

MaximizeEngine::~MaximizeEngine() {
    // Later requests find no engine; a request in progress on another thread is waited for.
    prompts.stop();
    // Cancel the timer before any member it could reach is gone.
    timer.reset();
    // Let work already queued or running on the engine queue finish while every collaborator
    // still exists; what is queued after this finds the engine gone and does nothing.
    if (!queue.isCurrent()) queue.sync([] {});
}

void MaximizeEngine::loadPrefs() {
    rules.load();
    if (auto stored = defaults.boolValue(kMaximizeExisting)) maximizeExistingOnStartup = *stored;
    if (auto stored = defaults.boolValue(kPlaceNewWindowsAtOnce)) placeNewWindowsAtOnce = *stored;
    cellSnap.load();
    placements.loadIfNeeded();
}

const std::set<std::string>& MaximizeEngine::defaultExcludedBundleIDs() {
    return BuiltInLists::defaultExcludedBundleIDs();
}
const std::set<std::string>& MaximizeEngine::wideFocusApps() { return BuiltInLists::wideFocusApps(); }
const std::set<std::string>& MaximizeEngine::defaultCellSnapApps() {
    return BuiltInLists::defaultCellSnapApps();
}
bool MaximizeEngine::isUtilityByCategory(const std::vector<std::string>& categories) {
    return BuiltInLists::isUtilityByCategory(categories);
}
bool MaximizeEngine::isTerminalByCategory(const std::vector<std::string>& categories) {
    return BuiltInLists::isTerminalByCategory(categories);
}

std::string MaximizeEngine::rectStr(const Rect& r) { return LogText::rect(r); }
std::string MaximizeEngine::logText(std::string_view text) { return LogText::escaped(text); }

}  // namespace ostrel
