// Where decisions worth recording go: one line per call, exactly the message, in call order.
// `Diag` writes it to the diagnostic file; tests record it in memory.
#pragma once

#include <string>

namespace ostrel {

class DiagnosticLog {
public:
    virtual ~DiagnosticLog() = default;
    // Returns at once; the line is written later, after every line logged before it.
    virtual void log(std::string message) = 0;
    // Empties the log; returns once every earlier line has been written and the log is empty.
    virtual void reset() = 0;
};

}  // namespace ostrel
