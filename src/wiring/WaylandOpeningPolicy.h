// What a new window gets from the compositor's agent before the program has seen it: the
// engine's published opening policy in the agent protocol's terms.
#pragma once

#include "engine/MaximizeEngine.h"
#include "platform/wayland/AgentProtocol.h"

namespace ostrel {

// Inactive while untrusted, paused, or before the engine's first trusted pass.
agent::OpeningPolicy openingPolicyFrom(MaximizeEngine& engine, bool trusted);

}  // namespace ostrel
