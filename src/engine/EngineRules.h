// The user's modes and per-application lists: what the tick reads to decide whether and how an
// application's windows are handled. Guarded by one lock; readable and changeable from any
// thread, each access holding the lock for that access alone.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

class UserDefaults;
class Workspace;
class DiagnosticLog;
struct RunningApplication;

class EngineRules {
public:
    // The per-application rules the tick reads once per application.
    struct AppRules {
        bool excluded = false;
        bool topCenterApp = false;
        bool defaultListed = false;  // a built-in excluded utility, or a utility by its categories
        bool maximizeApp = false;
    };
    // How a window is handled this tick.
    struct WindowHandling {
        bool topCenter = false;
        bool focusEligible = false;
        friend bool operator==(const WindowHandling&, const WindowHandling&) = default;
    };

    EngineRules(UserDefaults& defaults, Workspace& workspace, DiagnosticLog& diag);

    // Loads the modes and lists from the user defaults, seeding the built-in exclusions once per
    // installed utility.
    void load();

    bool paused();
    void setPaused(bool value);
    bool topCenterMode();
    void setTopCenterMode(bool value);
    bool focusSizeBigDisplays();
    void setFocusSizeBigDisplays(bool value);
    // Store the current mode under its settings key (the setters above do not persist).
    void persistPaused();
    void persistTopCenterMode();
    void persistFocusSizeBigDisplays();

    bool excludes(const std::string& bid);
    bool topCenters(const std::string& bid);
    bool maximizes(const std::string& bid);
    std::vector<std::string> excludedBundleIDs();
    // What decides a window before it is first shown, read together under one lock.
    struct OpeningRules {
        std::set<std::string> excluded;
        std::set<std::string> topCenterApps;
        bool topCenterMode = true;
        bool focusSizeBigDisplays = true;
    };
    OpeningRules openingRules();
    // Insert the identifier when absent, remove it when present, then store the set.
    void toggleExclusion(const std::string& bid);
    void toggleTopCenter(const std::string& bid);
    void toggleMaximizeApp(const std::string& bid);

    // The application's rules as the tick and the window report both read them: the stored
    // lists under its identifier `bid` or the one an earlier release used, and its categories.
    AppRules rulesFor(const RunningApplication& app, const std::string& bid);
    // Whether the tick visits the application at all. A listed utility the user excluded is
    // still visited in top-centre mode, so that its windows can be centred instead.
    static bool visitsApplication(const AppRules& rules, bool topCenterMode);
    // Nothing when the window is not handled this tick (and so loses its state).
    static std::optional<WindowHandling> handlingFor(const AppRules& rules, bool sizeSettable,
                                                     bool cellSnapApp, bool topCenterMode,
                                                     bool focusSizeMode);

private:
    bool contains(const std::set<std::string>& set, const std::string& bid);
    void toggle(std::set<std::string>& set, const std::string& bid, const char* key);

    UserDefaults& defaults;
    Workspace& workspace;
    DiagnosticLog& diag;

    std::mutex lock;
    bool pausedMode = false;
    std::set<std::string> excluded;
    bool topCenterModeOn = true;
    std::set<std::string> topCenterApps;
    bool focusSizeOn = true;
    std::set<std::string> maximizeApps;
};

}  // namespace ostrel
