// What a new window gets before it is first shown: the opening policy the engine publishes
// whenever its rules, modes or remembered placements change, and the pure decision over it.
//
// The policy is an immutable value, safe to hand to any thread (the X reader that places
// windows before their map, the compositor agent that is sent it as JSON). The decision is
// conservative: whatever the engine would not simply fill with the work area at its first
// sight of the window, and every window the engine must leave alone, is left alone here, so
// that the engine's regular first sight decides it as before.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/Rect.h"

namespace ostrel {

struct OpeningPolicy {
    // Whether anything is placed at all: false while paused, untrusted, or before the engine
    // has run its first pass.
    bool active = false;
    // Applications whose new windows get nothing at their opening: excluded, centred, the
    // program itself, and those with a placement remembered for the current displays that is
    // not published in `frames`.
    std::set<std::string> leaveAlone;
    // The frame (outer, window space) the application's first window is restored to: given to
    // a new window of the application only while no other window of it is open (which the
    // compositor agent checks; the X11 placer carries out no frame), any other is left alone.
    std::map<std::string, Rect> frames;
    // A size that new windows of the application open at, centred in the work area. The engine
    // has no such rule today (its centred windows stand at the top of the work area, at a size
    // of the display they open on), so it publishes none.
    std::map<std::string, Size> sizes;
    // Whether every other new window fills the work area of the display it opens on.
    bool fillWorkArea = false;
    // Beside what the agent is sent: windows of applications that are utilities by their
    // desktop categories are centred by the engine, so they are left alone here too.
    bool leaveUtilitiesAlone = false;
    // A window that asks for a snap zone of its work area is the user's arrangement; the
    // tolerances are the engine's own.
    double zonePosTol = 30;
    double zoneSizeTol = 44;

    friend bool operator==(const OpeningPolicy&, const OpeningPolicy&) = default;
};

// What is known of a window between its creation and its map.
struct OpeningWindow {
    std::string appId;                        // empty when unknown
    std::optional<std::string> earlierAppId;  // the identifier an earlier release used
    bool utility = false;                     // a utility by its application's categories
    bool normal = false;  // a normal window type (or none), with no transient parent, not furniture
    bool resizable = false;
    bool fullScreen = false;
    Rect requested;  // the outer frame the client asked for
    Rect workArea;   // of the display the window opens on
};

struct OpeningDecision {
    enum class Kind { leaveAlone, fillWorkArea, frame };
    Kind kind = Kind::leaveAlone;
    Rect frame;  // the outer frame, for `frame` and `fillWorkArea`
    const char* reason = "";
};

// Applies the policy to one new window. Pure.
OpeningDecision decideOpening(const OpeningPolicy& policy, const OpeningWindow& window);

// The policy as the compositor agent's `openingPolicy` command carries it:
// {"active":..,"leaveAlone":[..],"frames":{id:{x,y,width,height}},"sizes":{id:{width,height}},
//  "fillWorkArea":..}.
std::string openingPolicyJson(const OpeningPolicy& policy);

}  // namespace ostrel
