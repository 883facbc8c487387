// The system log through syslog(3).
#include "platform/linux/Syslog.h"

#include <syslog.h>

namespace ostrel {

Syslog::Syslog() { ::openlog("ostrel", LOG_PID | LOG_PERROR, LOG_USER); }

Syslog::~Syslog() { ::closelog(); }

void Syslog::log(const std::string& line) { ::syslog(LOG_WARNING, "%s", line.c_str()); }

}  // namespace ostrel
