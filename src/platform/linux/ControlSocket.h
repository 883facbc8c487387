// Where the control socket lives, and the checks both of its ends make before trusting it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/un.h>

namespace ostrel::ControlSocket {

// One request line, newline included; longer requests are refused unread. Room for a setting's
// list of application ids.
inline constexpr std::size_t maxRequestBytes = 8192;
// The whole reply; a client stops reading there. Room for one line per window of a busy desktop.
inline constexpr std::size_t maxReplyBytes = 256 * 1024;

// "<runtime>/ostrel/control" with a runtime directory, else "<temporary>/ostrel-<uid>/control".
std::filesystem::path defaultPath(const std::optional<std::filesystem::path>& runtimeDirectory,
                                  const std::filesystem::path& temporaryRoot = "/tmp");

// Where a client looks for the running instance, in order: where an instance started from this
// environment listens, then where one started from the user's session listens
// ("<perUserRuntimeRoot>/<uid>/ostrel/control"), then the folder in `temporaryRoot` that an
// instance started without a runtime directory uses. A shell without XDG_RUNTIME_DIR (ssh, su,
// cron) thus still finds the instance of the desktop session, and the other way round. Every
// place gets the same folder and peer checks; none is ever created by a client.
std::vector<std::filesystem::path> candidatePaths(
    const std::optional<std::filesystem::path>& runtimeDirectory,
    const std::filesystem::path& perUserRuntimeRoot = "/run/user",
    const std::filesystem::path& temporaryRoot = "/tmp");

// Makes `folder` (its last component only; the parent must exist) with mode 0700 when it is
// missing, then insists that it is a real folder, not a symbolic link, owned by this user. A
// folder of ours that is open to others is closed to mode 0700. False, with the reason in
// `error`, otherwise: nothing may then be put in it.
bool ensurePrivateFolder(const std::filesystem::path& folder, std::string& error);

// The same checks without creating or changing anything; `missing` tells a folder that is not
// there (no instance has run) from one that fails the checks.
bool isPrivateFolder(const std::filesystem::path& folder, bool& missing, std::string& error);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The credentials the kernel recorded for the other end of a connected Unix socket.
std::optional<PeerCredentials> peerCredentials(int socketFd);

// Only the owning user is served; unknown credentials are refused too.
bool isPeerAllowed(const std::optional<PeerCredentials>& peer, uid_t owner);

// The address of the socket at `path`; nothing when the path does not fit in one.
std::optional<sockaddr_un> addressOf(const std::filesystem::path& path);

// Seconds of a monotonic clock, for the deadlines of one exchange.
double monotonicSeconds();

// Waits until `fd` is ready for `events` (or reports an error or hang-up) before `deadline`
// (monotonicSeconds). False when the deadline passes first, when poll fails, or when `stopFd`
// (ignored when negative) becomes readable.
bool waitFor(int fd, short events, double deadline, int stopFd = -1);

}  // namespace ostrel::ControlSocket
