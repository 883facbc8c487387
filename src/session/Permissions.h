// Whether the program may reach other applications' windows, asking for it, and where the
// user grants it.
#pragma once

#include <optional>
#include <string>

#include "platform/Trust.h"
#include "platform/Workspace.h"

namespace ostrel {

class Permissions {
public:
    Permissions(Trust& trust, Workspace& workspace);

    bool isTrusted();
    // The tiling window manager the program stands aside for (empty name when it gives none);
    // nothing when it does not stand aside.
    std::optional<std::string> tilingManager();
    // Why trust cannot be had in this session at all; nothing when the user can grant it.
    std::optional<std::string> unavailableReason();
    // Shows the platform's prompt when trust is missing; returns whether trusted now.
    bool requestTrust();
    // Opens the location that explains or grants trust; nothing when there is none.
    void openSettings();

private:
    Trust& trust;
    Workspace& workspace;
};

}  // namespace ostrel
