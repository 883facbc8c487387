// Sends one request to the running instance over the per-user control socket.
#include "platform/linux/ControlClient.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/linux/ControlSocket.h"

namespace ostrel {

namespace {

using Reply = ControlClient::Reply;

// Carries one request line to a server on a Unix socket and brings back its reply or the reason
// there is none. send checks the line and walks the candidate paths; sendTo runs the whole
// exchange for one path, from folder check and connect to peer check, request and reply. The
// Outcome steers the walk: noInstance moves on to the next path, while a reply or a failure ends
// it.
Reply failure(std::string error) {
    Reply reply;
    reply.outcome = Reply::Outcome::failed;
    reply.error = std::move(error);
    return reply;
}

Reply noInstance() {
    Reply reply;
    reply.outcome = Reply::Outcome::noInstance;
    return reply;
}

// Closes the descriptor however the exchange ends.
struct SocketGuard {
    // Negative when socket() failed; the destructor then has nothing to close.
    int fd;
    ~SocketGuard() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

ControlClient::ControlClient(std::filesystem::path socketPath, double timeoutSeconds)
    : paths{std::move(socketPath)}, timeoutSeconds(timeoutSeconds) {}

ControlClient::ControlClient(std::vector<std::filesystem::path> socketPaths, double timeoutSeconds)
    : paths(std::move(socketPaths)), timeoutSeconds(timeoutSeconds) {}

Reply ControlClient::send(std::string_view requestLine) {
    // The limit is exclusive because sendTo appends a newline: a line one byte short of
    // maxRequestBytes fills it exactly.
    if (requestLine.find('\n') != std::string_view::npos ||
        requestLine.size() >= ControlSocket::maxRequestBytes) {
        return failure("invalid request");
    }
    for (const auto& path : paths) {
        Reply reply = sendTo(path, requestLine);
        if (reply.outcome != Reply::Outcome::noInstance) return reply;
    }
    // Also the result for an empty path list.
    return noInstance();
}

Reply ControlClient::sendTo(const std::filesystem::path& path, std::string_view requestLine) {
    const auto address = ControlSocket::addressOf(path);
    if (!address) return failure("the socket path is too long: " + path.string());

    // A folder planted by someone else (the /tmp fallback is shared) is not talked to.
    bool missing = false;
    std::string folderError;
    if (!ControlSocket::isPrivateFolder(path.parent_path(), missing, folderError)) {
        // A missing folder only means nobody serves there, so send may try the next path; an
        // existing but unsuitable one stops the search.
        return missing ? noInstance() : failure(folderError);
    }

    SocketGuard sock{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) return failure(std::string("could not create a socket: ") + std::strerror(errno));
    // A blocking connect to a Unix socket waits for room in the listen queue at most the send
    // timeout; the exchange afterwards is polled with a deadline.
    timeval tv{};
    // Splits the seconds into whole and micro parts: 2.5 becomes 2 s and 500000 µs.
    tv.tv_sec = static_cast<time_t>(timeoutSeconds);
    tv.tv_usec = static_cast<suseconds_t>((timeoutSeconds - static_cast<double>(tv.tv_sec)) * 1e6);
    ::setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        const int err = errno;
        // No socket file, or a file that no process listens on any more.
        if (err == ENOENT || err == ECONNREFUSED) return noInstance();
        if (err == EAGAIN || err == EINPROGRESS)
            return failure("the running instance is not accepting requests");
        return failure("could not connect to " + path.string() + ": " + std::strerror(err));
    }
    // Checked before any byte of the request goes out.
    if (!ControlSocket::isPeerAllowed(ControlSocket::peerCredentials(sock.fd), ::getuid())) {
        return failure("refusing " + path.string() + ": it is served by another user");
    }

    // One deadline covers both sending and reading: with 5 s, a send that takes 2 s leaves 3 s for
    // the reply. The connect before it is not counted.
    const double deadline = ControlSocket::monotonicSeconds() + timeoutSeconds;
    std::string request(requestLine);
    request += '\n';
    std::size_t sent = 0;
    while (sent < request.size()) {
        if (!ControlSocket::waitFor(sock.fd, POLLOUT, deadline)) {
            return failure("timed out sending the request");
        }
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process. MSG_DONTWAIT leaves the waiting to waitFor, so the deadline holds.
        const ssize_t n =
            ::send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return failure(std::string("could not send the request: ") + std::strerror(errno));
        }
        sent += static_cast<std::size_t>(n);
    }

    Reply reply;
    reply.outcome = Reply::Outcome::replied;
    char buffer[1024];
    for (;;) {
        if (!ControlSocket::waitFor(sock.fd, POLLIN, deadline)) {
            return failure("no reply from the running instance within " +
                           std::to_string(std::lround(timeoutSeconds)) + " s");
        }
        const ssize_t n = ::recv(sock.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return failure(std::string("could not read the reply: ") + std::strerror(errno));
        }
        // The server's close marks the end of the reply; closing without sending anything still
        // counts as replied, with empty text.
        if (n == 0) break;
        // Cannot wrap below zero, as the loop ends once the limit is reached. With 100 bytes of
        // room, a 1024-byte chunk adds 100 and the rest is dropped.
        const std::size_t room = ControlSocket::maxReplyBytes - reply.text.size();
        reply.text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        if (reply.text.size() >= ControlSocket::maxReplyBytes) break;
    }
    return reply;
}

}  // namespace ostrel
