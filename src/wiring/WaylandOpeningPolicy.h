// What a new window gets from the compositor's agent before the program has seen it, built
// from what the engine says now. The one place that decides it, so that a fuller snapshot of
// the engine's rules can take its place later.
#pragma once

#include "engine/MaximizeEngine.h"
#include "platform/wayland/AgentProtocol.h"

namespace ostrel {

// Active unless paused or untrusted; applications the engine leaves alone or centres (its
// built-in and the user's exclusions, and this program) are left alone; everything else fills
// the work area.
agent::OpeningPolicy openingPolicyFrom(MaximizeEngine& engine, bool trusted);

}  // namespace ostrel
