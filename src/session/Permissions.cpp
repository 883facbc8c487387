// Whether the program may reach other applications' windows.
#include "session/Permissions.h"

namespace ostrel {

// Both are held by reference and must outlive this object. No answer is kept here, so each
// question goes to Trust anew.
Permissions::Permissions(Trust& trust, Workspace& workspace) : trust(trust), workspace(workspace) {}

bool Permissions::isTrusted() { return trust.isTrusted(); }

std::optional<std::string> Permissions::tilingManager() { return trust.tilingManager(); }

std::optional<std::string> Permissions::unavailableReason() { return trust.unavailableReason(); }

bool Permissions::requestTrust() { return trust.requestTrustWithPrompt(); }

void Permissions::openSettings() {
    const auto location = trust.settingsLocation();
    // An empty location means there is nothing to show, so the workspace is not called.
    if (location.empty()) return;
    workspace.openURL(location);
}

}  // namespace ostrel
