// The system log through syslog(3); each line also goes to standard error.
#pragma once

#include <string>

#include "platform/SystemLog.h"

namespace ostrel {

class Syslog : public SystemLog {
public:
    // Opens the log under the identity "ostrel" with the process id.
    Syslog();
    ~Syslog() override;
    Syslog(const Syslog&) = delete;
    Syslog& operator=(const Syslog&) = delete;

    // The line is passed as data, never as a format.
    void log(const std::string& line) override;
};

}  // namespace ostrel
