// The system's own log, for the rare line that must outlive the diagnostic file.
#pragma once

#include <string>

namespace ostrel {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void log(const std::string& line) = 0;
};

}  // namespace ostrel
