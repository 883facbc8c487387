// `ostrel gnome-extension install`: installs the program's GNOME Shell extension for this user.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

inline constexpr const char* gnomeExtensionCommand = "gnome-extension";

// For a command line whose first argument is gnomeExtensionCommand: prints what happened and
// returns the exit status (0 installed, 1 failed, 2 usage error).
int runGnomeExtensionCommandLine(const std::vector<std::string>& arguments);

// While GNOME Shell runs without the program's extension: what the user does next (install it,
// or log out and in again so that the shell starts the installed copy).
std::string gnomeExtensionAdvice();

}  // namespace ostrel
