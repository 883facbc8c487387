// Whether the program may reach other applications' windows, asking for it, and where the
// user grants it.
#pragma once

#include "platform/Trust.h"
#include "platform/Workspace.h"

namespace ostrel {

class Permissions {
public:
    Permissions(Trust& trust, Workspace& workspace);

    bool isTrusted();
    // Shows the platform's prompt when trust is missing; returns whether trusted now.
    bool requestTrust();
    // Opens the location that explains or grants trust; nothing when there is none.
    void openSettings();

private:
    Trust& trust;
    Workspace& workspace;
};

}  // namespace ostrel
