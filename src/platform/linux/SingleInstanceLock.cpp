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

// The lock is an exclusive flock tied to an open descriptor, which the object keeps until its
// destructor closes it. The outcome starts as unavailable and changes only when the lock is taken
// or found held elsewhere, so a failed open or flock leaves it alone and sets the error text. The
// static functions build the path: sessionName reduces a display to a short name, which
// defaultLockFile joins with the host name.
SingleInstanceLock::SingleInstanceLock(const std::filesystem::path& lockFile) {
    // O_CLOEXEC matters for the lock itself: a program started from here would otherwise inherit
    // the descriptor and keep the lock after this process ends.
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
        // Keeps the destructor from closing this number again, when it may already belong to
        // another file.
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

namespace {

std::string fileNamePart(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out;
}

std::string hostName() {
    char name[256] = {};
    // The last byte stays zero, so even a truncated name is terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

}  // namespace

std::string SingleInstanceLock::sessionName(const std::optional<std::string>& display,
                                            const std::optional<std::string>& waylandDisplay) {
    if (display && !display->empty()) {
        std::string d = *display;
        const auto colon = d.rfind(':');
        if (colon != std::string::npos) {
            // Searching from the last colon spares dots in the host: "my.host:0.1" becomes
            // "my.host:0".
            const auto dot = d.find('.', colon);
            if (dot != std::string::npos) d.erase(dot);
            std::string host = d.substr(0, colon);
            // "unix/box:0" becomes "box:0" here, while a bare "unix" host is dropped, so "unix:0"
            // and ":0" both end as "x_0".
            if (host.rfind("unix/", 0) == 0) host.erase(0, 5);
            if (host == "unix") host.clear();
            d = host + d.substr(colon);
        }
        return "x" + fileNamePart(d);
    }
    if (waylandDisplay && !waylandDisplay->empty()) return "wayland" + fileNamePart(":" + *waylandDisplay);
    return "none";
}

std::filesystem::path SingleInstanceLock::defaultLockFile(XdgLocations& locations,
                                                          const std::string& session) {
    const auto folder = locations.homeDirectory() / ".config" / "ostrel";
    std::string error;
    // A failure is not reported here; opening the lock file in the missing folder then fails and
    // supplies the error.
    AtomicFile::ensureFolder(folder, 0700, error);
    return folder / ("instance-" + fileNamePart(hostName()) + "-" + session + ".lock");
}

}  // namespace ostrel
