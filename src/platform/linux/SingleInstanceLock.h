// Keeps a second copy of the program from running for the same user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

class XdgLocations;

// An exclusive flock on a lock file, held for the life of the object (and so of the process:
// the kernel drops it when the process ends, however it ends).
class SingleInstanceLock {
public:
    enum class Outcome { acquired, heldByAnother, unavailable };

    explicit SingleInstanceLock(const std::filesystem::path& lockFile);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Outcome outcome() const { return result; }
    // Why the lock is unavailable, for a warning.
    const std::string& error() const { return errorText; }

    // One lock per user, machine and session, wherever the program was started from (a login
    // session, ssh, su, cron): "instance-<host>-<session>.lock" in ~/.config/ostrel (created with
    // mode 0700), found from the home folder alone, never from $XDG_RUNTIME_DIR or
    // $XDG_CONFIG_HOME, which differ between those starts.
    static std::filesystem::path defaultLockFile(XdgLocations& locations, const std::string& session);

    // The session a lock is for: the X display without its screen number (":0.0", "unix:0" and
    // ":0" are one display), else the Wayland display, else "none"; only letters, digits, '.',
    // '-' and '_' are kept, anything else becomes '_'.
    static std::string sessionName(const std::optional<std::string>& display,
                                   const std::optional<std::string>& waylandDisplay);

private:
    int fd = -1;
    Outcome result = Outcome::unavailable;
    std::string errorText;
};

}  // namespace ostrel
