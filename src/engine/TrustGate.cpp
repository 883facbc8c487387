// The engine's trust check before every pass over the windows.
#include "engine/TrustGate.h"

#include <optional>
#include <string>

namespace ostrel {

// Asks the trust on every call and keeps in standingAside whether the last refusal came with a
// tiling manager.
TrustGate::TrustGate(Trust& t, DiagnosticLog& d) : trust(t), diag(d) {}

bool TrustGate::open() {
    if (trust.isTrusted()) {
        standingAside = false;
        return true;
    }
    const std::optional<std::string> tiler = trust.tilingManager();
    if (tiler && !standingAside) {
        diag.log("standing aside \u2014 " + (tiler->empty() ? std::string("the window manager") : *tiler) +
                 " arranges windows itself");
    }
    // A refusal without a tiler clears the flag, so the next tiler is logged again.
    standingAside = tiler.has_value();
    return false;
}

}  // namespace ostrel
