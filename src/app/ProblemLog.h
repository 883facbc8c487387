// Where failures to keep the user's data are told: every one in the diagnostic log, and the
// first of each kind once on standard error, where a person starting the program looks.
#pragma once

#include <mutex>
#include <ostream>
#include <set>
#include <string>

#include "diagnostics/DiagnosticLog.h"

namespace ostrel {

// A message's kind is its text up to the first ':' ("settings", "placements"). Safe to use from
// any thread.
class ProblemLog : public DiagnosticLog {
public:
    ProblemLog(DiagnosticLog& diagnostics, std::ostream& err);

    void log(std::string message) override;
    // The diagnostic log is not emptied from here.
    void reset() override {}

private:
    DiagnosticLog& diagnostics;
    std::ostream& err;
    std::mutex lock;
    std::set<std::string> told;
};

}  // namespace ostrel
