// What a new window gets from the compositor's agent before the program has seen it: the
// engine's published opening policy in the agent protocol's terms.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/MaximizeEngine.h"
#include "platform/wayland/AgentProtocol.h"

namespace ostrel {

// Inactive while untrusted, paused, or before the engine's first trusted pass.
// `utilityApplications` lists the applications that are utilities by their desktop entries'
// categories; it is asked only when the engine centres those.
agent::OpeningPolicy openingPolicyFrom(MaximizeEngine& engine, bool trusted,
                                       const std::function<std::vector<std::string>()>& utilityApplications);

}  // namespace ostrel
