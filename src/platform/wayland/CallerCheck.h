// Whether a call to the agent interface comes from the compositor's own connection: the unique
// bus name that owns the compositor's well-known name when the call arrives. Pure.
#pragma once

#include <string_view>

namespace ostrel::agent {

enum class CallerVerdict { allowed, refused };

// `compositorOwner` is empty when no one owns the compositor's name: then nobody may call.
// Well-known names are never accepted as the sender (the bus always names the unique one).
CallerVerdict judgeCaller(std::string_view sender, std::string_view compositorOwner);

}  // namespace ostrel::agent
