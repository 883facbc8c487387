// Which file the diagnostic log goes to.
#include "wiring/DiagLogLocation.h"

#include "diagnostics/Diag.h"
#include "platform/linux/ControlSocket.h"

namespace ostrel {

DiagLogLocation chooseDiagLog(const std::filesystem::path& usual, const std::filesystem::path& ownFolder) {
    auto refused = Diag::refusal(usual);
    if (!refused) return {usual, {}};
    std::string error;
    // The folder is made ready before the file in it is checked; on failure, error holds the
    // reason.
    if (ControlSocket::ensurePrivateFolder(ownFolder, error)) {
        const auto own = ownFolder / Diag::ownFileName;
        if (!Diag::refusal(own)) return {own, *refused};
        // The folder was fine but the file was refused, so the message below gives the file's
        // reason.
        error = *Diag::refusal(own);
    }
    return {usual, *refused + ", and no log of this user's own could be made: " + error};
}

}  // namespace ostrel
