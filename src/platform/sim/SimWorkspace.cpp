// The workspace answered from the world's application table.
#include "platform/sim/SimWorkspace.h"

#include <filesystem>

namespace ostrel {

namespace {

// Answers workspace questions by walking the world's application table in the order of adding, or
// by its frontmost pid. Lookups by identifier and by path both go through installLocation, so a
// location handed out by one is recognised by the other.
std::string installLocation(const SimApp& app) {
    if (app.installPath) return *app.installPath;
    return "/usr/share/applications/" + app.bundleID.value_or("") + ".desktop";
}

}  // namespace

std::vector<RunningApplication> SimWorkspace::runningApplications() {
    std::lock_guard lock(world.mutex);
    std::vector<RunningApplication> result;
    result.reserve(world.appOrder.size());
    for (auto pid : world.appOrder) {
        // An application that quit keeps its place in appOrder and is skipped here.
        if (const auto* record = world.runningApp(pid)) result.push_back(world.running(*record));
    }
    return result;
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() {
    std::lock_guard lock(world.mutex);
    if (!world.frontmost) return std::nullopt;
    const auto* record = world.runningApp(*world.frontmost);
    if (!record) return std::nullopt;
    return world.running(*record);
}

std::optional<std::string> SimWorkspace::urlForApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(world.mutex);
    for (auto pid : world.appOrder) {
        const auto& app = world.apps.at(pid)->app;
        // Being installed is what counts, so an application that has quit is still found; with a
        // shared identifier the first added wins.
        if (app.installed && app.bundleID == bundleIdentifier) return installLocation(app);
    }
    return std::nullopt;
}

std::string SimWorkspace::displayNameAtPath(const std::string& path) {
    std::lock_guard lock(world.mutex);
    for (auto pid : world.appOrder) {
        const auto& app = world.apps.at(pid)->app;
        if (app.installed && installLocation(app) == path) return app.name.value_or("");
    }
    // For an unknown path such as "/opt/tools/editor.desktop" this gives "editor".
    return std::filesystem::path(path).stem().string();
}

bool SimWorkspace::openURL(const std::string& url) {
    std::lock_guard lock(world.mutex);
    world.opened.push_back(url);
    return world.openURLResult;
}

}  // namespace ostrel
