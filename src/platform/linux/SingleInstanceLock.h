// Keeps a second copy of the program from running for the same user.
#pragma once

#include <filesystem>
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

    // "ostrel.lock" in $XDG_RUNTIME_DIR when that is a folder of the user's, else in
    // $XDG_CONFIG_HOME/ostrel (created with mode 0700).
    static std::filesystem::path defaultLockFile(XdgLocations& locations);

private:
    int fd = -1;
    Outcome result = Outcome::unavailable;
    std::string errorText;
};

}  // namespace ostrel
