// The compositor agent's messages as values: the events it reports (decoded from its JSON text)
// and the commands the program sends it (encoded to JSON text). Frames here are in the
// compositor's global logical coordinates (origin at the top-left of the output at 0,0, y down).
// Pure: no bus, no threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Rect.h"

namespace ostrel::agent {

inline constexpr int protocolVersion = 1;
inline constexpr const char* serviceName = "com.kelvane.ostrel";
inline constexpr const char* objectPath = "/com/kelvane/ostrel/Agent";
inline constexpr const char* interfaceName = "com.kelvane.ostrel.Agent1";
inline constexpr const char* accessDeniedError = "com.kelvane.ostrel.Error.AccessDenied";

// Everything the agent says of one window, each time in full.
struct Window {
    std::string id;
    std::string appId, resourceClass, resourceName;
    std::string title;
    std::int32_t pid = 0;  // 0: unknown
    bool xwayland = false;
    bool transient = false;
    std::string type = "other";
    std::optional<Rect> frame;
    bool minimized = false, fullScreen = false, maximized = false;
    bool movable = false, resizable = false;
    std::optional<Size> minSize, maxSize;
    std::string output;
};

struct Output {
    std::string id;    // stable across restarts
    std::string name;  // connector
    Rect geometry;
    Rect workArea;
    double scale = 1.0;
    bool primary = false;
};

struct WindowChanged {
    Window window;
};
struct WindowClosed {
    std::string id;
};
struct OutputsChanged {
    std::vector<Output> outputs;
};
struct ActiveChanged {
    std::string id;
};  // empty: none
struct MoveResizeStarted {
    std::string id;
    bool resize = false;
};
struct MoveResizeFinished {
    std::string id;
};
struct FrameApplied {
    std::uint64_t request = 0;
    std::string id;
    std::optional<Rect> frame;
};
struct PlacedOnOpen {
    std::string id;
    std::optional<Rect> frame;
};
struct Synced {
    std::uint64_t token = 0;
};
// The menu the agent draws (GNOME top bar) opened or closed.
struct MenuOpened {};
struct MenuClosed {};

using Event = std::variant<WindowChanged, WindowClosed, OutputsChanged, ActiveChanged, MoveResizeStarted,
                           MoveResizeFinished, FrameApplied, PlacedOnOpen, Synced, MenuOpened, MenuClosed>;

// The events of one Report, in order. An event that is not understood (unknown kind, missing
// or mistyped field) is skipped and described in `problems`; text that is not a JSON array
// yields no events and one problem.
std::vector<Event> decodeEvents(std::string_view json, std::vector<std::string>& problems);

// Who the agent says it is (Hello); nothing when the text is not such an object.
struct AgentInfo {
    std::string compositor;
    std::string version;
    int protocol = 0;
};
std::optional<AgentInfo> decodeHello(std::string_view json);
std::string helloAnswer();

// What a new window gets without the program being asked.
struct OpeningPolicy {
    bool active = false;
    std::vector<std::string> leaveAlone;
    std::map<std::string, Rect> frames;
    std::map<std::string, Size> sizes;
    bool fillWorkArea = false;
};

// The program's menu, drawn by an agent that has a place for it (GNOME's top bar).
struct MenuRow {
    std::string id;
    std::string label;
    std::string kind = "action";  // action, check, separator, text, submenu
    bool checked = false;
    bool enabled = true;
    std::vector<MenuRow> rows;  // a submenu's rows
};
struct Menu {
    std::string icon;  // absolute path of an SVG or PNG
    std::string tooltip;
    std::vector<MenuRow> rows;
};

struct ApplyFrame {
    std::uint64_t request = 0;
    std::string id;
    Rect frame;
};
struct SetOpeningPolicy {
    OpeningPolicy policy;
};
struct Sync {
    std::uint64_t token = 0;
};
struct ShowMenu {
    Menu menu;
};
using Command = std::variant<ApplyFrame, SetOpeningPolicy, Sync, ShowMenu>;

// One JSON array holding the commands in order.
std::string encodeCommands(const std::vector<Command>& commands);

}  // namespace ostrel::agent
