// What the compositor agent has reported, as the program's platform seams read it: windows with
// their facts, the applications they belong to, outputs as screens, and the active window.
// Every read converts from compositor space (see Coordinates.h). Pure and thread-safe: the bus
// side applies events on the main thread while the engine reads from its own queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Rect.h"
#include "platform/DisplayProvider.h"
#include "platform/WindowAccess.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "platform/wayland/AgentProtocol.h"

namespace ostrel {

class AgentModel {
public:
    // Process ids given to windows whose process the compositor does not know: this base plus
    // the window's handle, so that each such window is an application of its own.
    static constexpr std::int32_t syntheticPidBase = 0x40000000;

    // What an application's desktop entry says: its display name and categories.
    struct AppDetails {
        std::optional<std::string> name;
        std::vector<std::string> categories;
    };
    using DetailsLookup = std::function<AppDetails(const std::string& appId)>;

    explicit AgentModel(DetailsLookup details = {});

    // What a batch of events changed that the bus side acts on.
    struct Effects {
        bool windowAppeared = false;  // a window id not seen before
        bool outputsChanged = false;
        // In order: true for the start of an interactive move or resize, false for its end.
        std::vector<bool> userHand;
        std::vector<agent::FrameApplied> applied;  // frames in compositor space
        std::vector<std::uint64_t> synced;
    };
    Effects apply(const std::vector<agent::Event>& events);
    // Forgets every window, output and the active window (a new agent said Hello, or the
    // compositor went away). Handles given out before name no window afterwards.
    void reset();

    // The element handle of an agent id (stable while the program runs), and back.
    std::uint64_t handleOf(const std::string& agentId);
    std::optional<std::string> agentIdOf(std::uint64_t handle) const;

    std::vector<RunningApplication> applications() const;
    std::optional<RunningApplication> frontmost() const;
    // Handles of the application's windows in the order they were first reported.
    std::vector<std::uint64_t> windowsOf(std::int32_t pid) const;
    std::optional<std::int32_t> pidOf(std::uint64_t handle) const;
    std::optional<WindowFacts> facts(std::uint64_t handle) const;
    bool isActive(std::uint64_t handle) const;
    // The window's frame in compositor space.
    std::optional<Rect> compositorFrame(std::uint64_t handle) const;
    std::vector<OnScreenWindow> onScreen() const;

    // Primary first; empty before the agent reported outputs.
    std::vector<ScreenInfo> screens() const;
    // The screen of the active window's output, else the primary.
    std::optional<ScreenInfo> activeScreen() const;
    std::optional<std::string> uuidOf(std::uint32_t displayNumber) const;
    bool isBuiltIn(std::uint32_t displayNumber) const;
    // The primary output's geometry in compositor space: the origin of window space.
    std::optional<Rect> primaryGeometry() const;

    static WindowKind kindOf(const agent::Window& window);

private:
    struct Entry {
        agent::Window window;
        std::uint64_t handle = 0;
        std::uint64_t order = 0;  // first report
    };
    std::int32_t pidLocked(const Entry& e) const;
    const Entry* entryLocked(std::uint64_t handle) const;
    Rect originLocked() const;
    std::optional<ScreenInfo> screenLocked(const agent::Output& output) const;
    RunningApplication applicationLocked(std::int32_t pid) const;

    DetailsLookup details;
    mutable std::mutex mutex;
    std::map<std::string, Entry> windows;  // by agent id
    std::unordered_map<std::uint64_t, std::string> idOfHandle;
    std::map<std::string, std::uint64_t> handleOfId;
    std::uint64_t nextHandle = 1;
    std::uint64_t nextOrder = 1;
    std::vector<agent::Output> outputs;
    std::string activeId;
    mutable std::map<std::string, AppDetails> detailsCache;
};

}  // namespace ostrel
