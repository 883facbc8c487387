// Whether the engine may touch windows at all: only while the program is trusted. Untrusted,
// nothing is written, counted or learned. Standing aside for a window manager that arranges
// windows itself is logged once each time it begins.
#pragma once

#include "diagnostics/DiagnosticLog.h"
#include "platform/Trust.h"

namespace ostrel {

class TrustGate {
public:
    TrustGate(Trust& trust, DiagnosticLog& diag);
    // Asks the trust; on the engine queue only.
    bool open();

private:
    Trust& trust;
    DiagnosticLog& diag;
    bool standingAside = false;
};

}  // namespace ostrel
