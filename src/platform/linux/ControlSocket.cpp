// Where the control socket lives, and the checks both of its ends make before trusting it.
#include "platform/linux/ControlSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace ostrel::ControlSocket {

namespace {

std::string reason(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

// Opens the folder itself (never through a link) so that the checks and the mode change all
// apply to the same inode.
int openFolder(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool checkOpened(int fd, const std::filesystem::path& folder, bool fixMode, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = reason("could not inspect", folder, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = reason("not a folder:", folder, ENOTDIR);
        return false;
    }
    if (st.st_uid != ::getuid()) {
        error = "refusing " + folder.string() + ": it belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        if (!fixMode) {
            error = "refusing " + folder.string() + ": it is open to other users";
            return false;
        }
        if (::fchmod(fd, 0700) != 0) {
            error = reason("could not restrict", folder, errno);
            return false;
        }
    }
    return true;
}

std::string describeOpenFailure(const std::filesystem::path& folder, int err) {
    // The open refuses a link (ELOOP, or ENOTDIR since O_DIRECTORY is checked first) and
    // anything else that is not a folder (ENOTDIR); lstat tells which for the message.
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) && ::lstat(folder.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return "refusing " + folder.string() + ": it is a symbolic link";
        return "refusing " + folder.string() + ": it is not a folder";
    }
    return reason("could not open", folder, err);
}

}  // namespace

std::filesystem::path defaultPath(const std::optional<std::filesystem::path>& runtimeDirectory,
                                  const std::filesystem::path& temporaryRoot) {
    if (runtimeDirectory && runtimeDirectory->is_absolute()) return *runtimeDirectory / "ostrel" / "control";
    return temporaryRoot / ("ostrel-" + std::to_string(::getuid())) / "control";
}

std::vector<std::filesystem::path> candidatePaths(
    const std::optional<std::filesystem::path>& runtimeDirectory,
    const std::filesystem::path& perUserRuntimeRoot, const std::filesystem::path& temporaryRoot) {
    std::vector<std::filesystem::path> paths;
    const auto add = [&paths](const std::filesystem::path& path) {
        const auto normal = path.lexically_normal();
        if (std::find(paths.begin(), paths.end(), normal) == paths.end()) paths.push_back(normal);
    };
    // The shared temporary folder comes last: one planted there by someone else (refused by the
    // checks) must not stand in the way of the instance in a runtime folder.
    if (runtimeDirectory && runtimeDirectory->is_absolute())
        add(defaultPath(runtimeDirectory, temporaryRoot));
    add(perUserRuntimeRoot / std::to_string(::getuid()) / "ostrel" / "control");
    add(defaultPath(std::nullopt, temporaryRoot));
    return paths;
}

bool ensurePrivateFolder(const std::filesystem::path& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = reason("could not create the folder", folder, errno);
        return false;
    }
    const int fd = openFolder(folder);
    if (fd < 0) {
        error = describeOpenFailure(folder, errno);
        return false;
    }
    const bool ok = checkOpened(fd, folder, true, error);
    ::close(fd);
    return ok;
}

bool isPrivateFolder(const std::filesystem::path& folder, bool& missing, std::string& error) {
    missing = false;
    const int fd = openFolder(folder);
    if (fd < 0) {
        const int err = errno;
        missing = err == ENOENT;
        error = describeOpenFailure(folder, err);
        return false;
    }
    const bool ok = checkOpened(fd, folder, false, error);
    ::close(fd);
    return ok;
}

std::optional<PeerCredentials> peerCredentials(int socketFd) {
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) {
        return std::nullopt;
    }
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool isPeerAllowed(const std::optional<PeerCredentials>& peer, uid_t owner) {
    return peer && peer->uid == owner;
}

std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

double monotonicSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool waitFor(int fd, short events, double deadline, int stopFd) {
    for (;;) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return false;
        // poll skips an entry with a negative descriptor, so without a stop descriptor only `fd` counts.
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(left * 1000) + 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

}  // namespace ostrel::ControlSocket
