/*
 * Allows a call only when the sender is a unique name, one beginning with ':', that equals the
 * present owner of the compositor's name.
 */
#include "platform/wayland/CallerCheck.h"

namespace ostrel::agent {

CallerVerdict judgeCaller(std::string_view sender, std::string_view compositorOwner) {
    const bool unique = !sender.empty() && sender.front() == ':';
    return unique && !compositorOwner.empty() && sender == compositorOwner ? CallerVerdict::allowed
                                                                           : CallerVerdict::refused;
}

}  // namespace ostrel::agent
