// Stable ids for outputs that the compositor's agent can name only by index. KWin 5.27 gives its
// scripts no output objects, so the agent reports "screen-N", an id that follows KWin's output
// order; KWin's own support information names each output's connector with its geometry. Outputs
// are matched to that listing by geometry (outputs never overlap, so geometry is unique), and take
// the same id the agent gives where it reads output objects: "make model serial" when all three
// are known, else the connector name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Rect.h"
#include "platform/wayland/AgentProtocol.h"

namespace ostrel::agent {

struct NamedOutput {
    std::string name;  // connector
    std::string manufacturer, model, serial;
    bool enabled = true;
    std::optional<Rect> geometry;
};

// The "Screen N:" entries of KWin's supportInformation text; entries without a name are dropped.
std::vector<NamedOutput> parseSupportScreens(std::string_view text);

// Whether `id` is one of the agent's index ids ("screen-" and digits).
bool isIndexId(std::string_view id);

// Gives each index-named output of `outputs` the id and connector name of the enabled listed output
// with its geometry; outputs without exactly one match keep theirs. Returns old id -> new id for each rename.
std::map<std::string, std::string> nameIndexedOutputs(std::vector<Output>& outputs,
                                                      const std::vector<NamedOutput>& listed);

}  // namespace ostrel::agent
