// Keeps a second copy of the program from running for the same user.
#include "platform/linux/SingleInstanceLock.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/XdgLocations.h"

namespace ostrel {

SingleInstanceLock::SingleInstanceLock(const std::filesystem::path& lockFile) {
    fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        errorText = "could not open " + lockFile.string() + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            result = Outcome::heldByAnother;
        } else {
            errorText = "could not lock " + lockFile.string() + ": " + std::strerror(err);
        }
        ::close(fd);
        fd = -1;
        return;
    }
    // The holder's process id, for a person looking at the file.
    if (::ftruncate(fd, 0) == 0) {
        const auto pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    result = Outcome::acquired;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd >= 0) ::close(fd);
}

std::filesystem::path SingleInstanceLock::defaultLockFile(XdgLocations& locations) {
    if (auto runtime = locations.runtimeDirectory()) {
        struct stat st {};
        if (::stat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
            return *runtime / "ostrel.lock";
        }
    }
    const auto folder = locations.configDirectory() / "ostrel";
    std::string error;
    AtomicFile::ensureFolder(folder, 0700, error);
    return folder / "ostrel.lock";
}

}  // namespace ostrel
