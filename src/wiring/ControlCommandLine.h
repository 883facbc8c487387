// The command line's control commands, sent to the running instance of this user.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// For a command line whose first argument is a control command (isControlCommand): sends it
// over the control socket ($XDG_RUNTIME_DIR/ostrel/control, else /tmp/ostrel-<uid>/control),
// prints the reply on standard output or a message on standard error, and returns the exit
// status (0 done, 1 no running instance or an error reported, 2 usage error).
int runControlCommandLine(const std::vector<std::string>& arguments);

}  // namespace ostrel
