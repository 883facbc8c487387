// Failures to keep the user's data, in the log and once on standard error.
#include "app/ProblemLog.h"

namespace ostrel {

ProblemLog::ProblemLog(DiagnosticLog& diagnostics, std::ostream& err) : diagnostics(diagnostics), err(err) {}

void ProblemLog::log(std::string message) {
    const std::string kind = message.substr(0, message.find(':'));
    {
        std::lock_guard guard(lock);
        if (told.insert(kind).second) {
            err << "ostrel: " << message << " (later problems of this kind go to the diagnostic log only)\n";
            err.flush();
        }
    }
    diagnostics.log(std::move(message));
}

}  // namespace ostrel
