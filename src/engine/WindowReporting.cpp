// The engine's read-only account of every window it sees, and the two settings that the
// command line and the preferences change while the engine runs.
#include <algorithm>

#include "access/AX.h"
#include "engine/MaximizeEngine.h"
#include "platform/Workspace.h"

namespace ostrel {

// Builds one report per window of the regular applications and hands two settings to the running
// engine. windowReports() walks the applications and their windows and settles each window at the
// first test that applies: the candidate filter, the application's rules, a missing state, then
// the stored disposition. It reads the state table on the engine queue, and the two setters go
// through the same queue. A report changes no window state.
const char* handlingName(WindowReport::Handling handling) {
    switch (handling) {
        case WindowReport::Handling::maximized:
            return "maximized";
        case WindowReport::Handling::centred:
            return "centred";
        case WindowReport::Handling::userArranged:
            return "your arrangement";
        case WindowReport::Handling::customPlacement:
            return "custom placement";
        case WindowReport::Handling::excluded:
            return "excluded";
        case WindowReport::Handling::cannotFill:
            return "cannot fill";
        case WindowReport::Handling::notApplicationWindow:
            return "not an application window";
        case WindowReport::Handling::notYetPlaced:
            return "not placed yet";
    }
    // Reached only by a value outside the enumeration, since every case above returns.
    return "";
}

namespace {

// Why a window fails the candidate filter, in the order the filter asks.
std::string notCandidateReason(const WindowFacts& facts) {
    // Expects facts that failed isCandidateWindow(). The first failing test gives the reason, so a
    // minimized dialog is described as a dialog, and the last text is what remains when kind,
    // minimized and full screen do not explain the refusal.
    if (facts.kind != WindowKind::standard)
        return "a dialog, menu, panel or other window that is not an ordinary application window";
    if (facts.minimized) return "minimized";
    if (facts.fullScreen) return "full screen";
    return "the window manager does not let it be moved";
}

}  // namespace

std::vector<WindowReport> MaximizeEngine::windowReports() {
    std::vector<WindowReport> reports;
    const auto collect = [this, &reports] {
        // The three modes are read once, so all windows in one answer are judged by the same
        // values.
        const bool pausedNow = paused();
        const bool topCenterModeNow = topCenterMode();
        const bool focusSizeNow = focusSizeBigDisplays();
        for (const RunningApplication& app : workspace.runningApplications()) {
            // Applications dropped here give no report at all, not even an excluded one.
            if (app.activationPolicy != ActivationPolicy::regular || app.pid < 1) continue;
            const std::string bid = app.bundleIdentifier.value_or("");
            // An application without a bundle identifier has an empty bid; the emptiness test
            // stops it from being taken for the program itself should selfBundleID() be empty too.
            if (!bid.empty() && bid == selfBundleID()) continue;
            // Read as the tick reads them, so that the account never disagrees with the tick.
            const AppRules appRules = rules.rulesFor(app, bid);
            const bool visited = EngineRules::visitsApplication(appRules, topCenterModeNow);
            const bool cellSnapApp = sizesInCells(app, bid);
            for (const Element& window : AX::windows(windowAccess, app.pid)) {
                WindowReport report;
                report.windowID = window.id;
                report.applicationID = bid;
                // A window gone or unreadable reads as facts of no kind.
                const WindowFacts facts = AX::facts(window).value_or(WindowFacts{});
                report.title = facts.title;
                using H = WindowReport::Handling;
                // Asked before the rules, so a dialog of an excluded application is reported as
                // not an application window, not as excluded.
                if (!isCandidateWindow(facts)) {
                    report.handling = H::notApplicationWindow;
                    report.reason = notCandidateReason(facts);
                    reports.push_back(std::move(report));
                    continue;
                }
                const bool sizeSettable = facts.resizable;
                // An application that is not visited and a window the rules give no handling both
                // become nullopt; appRules.excluded tells the two apart below.
                const auto handling = visited ? EngineRules::handlingFor(appRules, sizeSettable, cellSnapApp,
                                                                         topCenterModeNow, focusSizeNow)
                                              : std::nullopt;
                if (!handling) {
                    if (appRules.excluded) {
                        report.handling = H::excluded;
                        report.reason =
                            appRules.defaultListed
                                ? "a utility left alone by default; \"Excluded Apps\" in the menu "
                                  "manages it again"
                                : "you excluded this application (\"Don't Manage\"); \"Excluded "
                                  "Apps\" in the menu manages it again";
                    } else {
                        report.handling = H::cannotFill;
                        report.reason =
                            "its size cannot be changed, and \"Smaller Windows Top Centered\" is off";
                    }
                    reports.push_back(std::move(report));
                    continue;
                }
                // Looks up without inserting, so asking for a report never creates state for a
                // window the engine has not yet taken in.
                const auto found = states.find(WindowKey(window));
                if (found == states.end()) {
                    report.handling = H::notYetPlaced;
                    report.reason = pausedNow ? "Ostrel is paused; nothing is changed until you resume"
                                              : "seen for the first time; placed at the next pass";
                    reports.push_back(std::move(report));
                    continue;
                }
                const ManagedState& state = *found->second;
                switch (state.disposition) {
                    case Disposition::cannotFill:
                        report.handling = H::cannotFill;
                        // Reaching the resist limit selects the first text; a lower count means
                        // the window was given up for changing back. The number of tries in the
                        // text is literal and does not follow tuning.resistLimit.
                        report.reason =
                            state.resistCount >= tuning.resistLimit
                                ? "it stayed smaller than its monitor after three tries; resize it "
                                  "yourself and Ostrel tries again"
                                : "it kept changing back after each try; resize it yourself and "
                                  "Ostrel tries again";
                        break;
                    case Disposition::userArranged:
                        report.handling = H::userArranged;
                        // Two situations share this disposition, and a set startupFrame marks the
                        // window that was already open at start.
                        report.reason =
                            state.startupFrame
                                ? "it was open when Ostrel started and maximizeExistingOnStartup is "
                                  "off; it is managed once you move or resize it"
                                : "you put it at a screen edge or half, or tiled it; it is left where "
                                  "it is until you drag it back over most of the screen";
                        break;
                    case Disposition::managed:
                        // The order of these tests is the precedence: a remembered place wins over
                        // the user's own maximizing, and both win over centring. A window with a
                        // remembered target in a top-centred application is therefore reported as
                        // custom placement.
                        if (state.rememberedTarget) {
                            report.handling = H::customPlacement;
                            report.reason =
                                "you moved or resized it yourself; Ostrel keeps it there and "
                                "remembers the place (\"Maximize All Windows Now\" forgets it)";
                        } else if (state.userMaximized) {
                            report.handling = H::maximized;
                            report.reason = "you maximized it yourself";
                        } else if (handling->topCenter) {
                            report.handling = H::centred;
                            // Names the first cause that holds: a fixed-size window of an
                            // application with topCenterApp set is explained by that setting, not
                            // by its size.
                            report.reason =
                                appRules.topCenterApp ? "\"Top-Center\" is on for this application"
                                : !sizeSettable       ? "its size is fixed (\"Smaller Windows Top Centered\")"
                                                      : "a small utility (\"Smaller Windows Top Centered\")";
                            if (state.userPositioned) report.reason += "; kept where you moved it";
                        } else if (state.topCenterSize && handling->focusEligible) {
                            // Needs both the stored size and eligibility under the rules just
                            // read; a stored size alone falls through to maximized.
                            report.handling = H::centred;
                            report.reason =
                                "focus width on a large monitor (\"Focus-Size on Large Displays\"; "
                                "\"Always Maximize\" lets it fill)";
                        } else {
                            report.handling = H::maximized;
                            report.reason = cellSnapApp
                                                ? "fills its monitor's work area, to the nearest whole "
                                                  "character cell"
                                                : "fills its monitor's work area";
                        }
                        break;
                }
                // The branches that continue earlier never get this suffix, so an excluded window
                // reads the same whether paused or not.
                if (pausedNow) report.reason += " (Ostrel is paused)";
                reports.push_back(std::move(report));
            }
        }
    };
    // Waiting for the queue from the queue itself would never end, so there the work runs
    // directly. Elsewhere, capturing reports by reference relies on sync() finishing collect
    // before it returns.
    if (queue.isCurrent()) {
        collect();
    } else {
        queue.sync(collect);
    }
    return reports;
}

void MaximizeEngine::setPlaceNewWindowsAtOnce(bool value) {
    // There is no isCurrent() test as in windowReports(), so this is for callers that are not on
    // the engine queue.
    queue.sync([this, value] {
        placeNewWindowsAtOnce = value;
        // Without a timer only the flag is stored and prompts keeps its present state.
        if (timer) prompts.setAccepting(value);
    });
}

void MaximizeEngine::setExtraCellSnapApps(const std::vector<std::string>& bundleIDs) {
    // The list is captured by value, so the block works on its own copy.
    queue.sync([this, bundleIDs] { cellSnap.setExtra(bundleIDs); });
}

}  // namespace ostrel
