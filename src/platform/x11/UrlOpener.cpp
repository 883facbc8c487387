// Starting the opener with posix_spawnp (no shell) and reaping it on a detached thread.
#include "platform/x11/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

// POSIX leaves this declaration to the program; it hands our environment on to the child.
extern char** environ;

namespace ostrel {

UrlOpener::UrlOpener(std::vector<std::string> cmd) : command(std::move(cmd)) {}

bool UrlOpener::open(const std::string& location) {
    if (command.empty() || location.empty() || location.front() == '-') return false;
    for (unsigned char c : location)
        if (c < 0x20 || c == 0x7F) return false;
    std::vector<std::string> args = command;
    args.push_back(location);
    std::vector<char*> argv;
    // argv points into the strings of `args`, so `args` must be complete before this loop and stay
    // alive until the spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    std::thread([pid] {
        int status = 0;
        // Waits again after a signal interrupts; an exited child nobody waits for would remain a
        // zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

}  // namespace ostrel
