// The three coordinate spaces a compositor agent's frames meet, and the ids of its outputs.
//   compositor space: global logical pixels, origin at the top-left of the output at 0,0, y down
//                     (what the agent reports and takes);
//   window space:     origin at the primary output's top-left, y down (window frames, as the
//                     window-access seam speaks);
//   display space:    origin at the primary output's bottom-left, y up (the display seam).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Rect.h"
#include "platform/DisplaySpace.h"

namespace ostrel::agent {

Rect toWindowSpace(const Rect& compositor, const Rect& primary);
Rect fromWindowSpace(const Rect& window, const Rect& primary);
// Compositor space to display space, as every display realisation turns its own.
using ostrel::toDisplaySpace;

// An output's display number, from its id: the same across restarts.
using ostrel::displayNumber;
// Canonical upper-case UUID text derived from the output id, the same on every run.
std::string displayUUID(std::string_view outputId);
// Connector names of panels built into the machine (eDP-1, LVDS-1, DSI-1).
bool isBuiltInConnector(std::string_view connector);

}  // namespace ostrel::agent
