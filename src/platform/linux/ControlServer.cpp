// Serves the command line's requests on the per-user control socket.
#include "platform/linux/ControlServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/ControlSocket.h"

namespace ostrel {

namespace {

std::string reason(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

}  // namespace

// What the server thread and the tasks it posts to the main queue share. The handler is called
// under `handlerMutex`, so the destructor, which clears it under the same mutex, waits for a
// call in progress and no call starts after it. An answer, given during the call or later, is
// left in `answers` and announced by a byte on the wake pipe, which the destructor also uses to
// stop the loop; the pipe lives as long as any reply callable that may still write to it.
struct ControlServer::Shared {
    std::mutex handlerMutex;
    PendingHandler handler;

    std::mutex mutex;
    bool stopping = false;
    std::map<std::uint64_t, std::string> answers;
    int wakePipe[2] = {-1, -1};

    void wake() const {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
    }
    ~Shared() {
        for (int fd : wakePipe) {
            if (fd >= 0) ::close(fd);
        }
    }
};

struct ControlServer::Connection {
    enum class Phase { reading, answering, writing };
    int fd = -1;
    Phase phase = Phase::reading;
    std::uint64_t request = 0;  // while answering
    std::string buffer;         // the request read so far, then the reply
    std::size_t sent = 0;
    double deadline = 0;  // of the current phase, monotonic seconds
    std::uint64_t order = 0;
};

ControlServer::ControlServer(SerialQueue& mainQueue, Handler handler)
    : ControlServer(mainQueue, std::move(handler), Timeouts{}) {}

ControlServer::ControlServer(SerialQueue& mainQueue, Handler handler, Timeouts timeouts)
    : ControlServer(
          mainQueue,
          PendingHandler([handler = std::move(handler)](const std::string& request, const Reply& reply) {
              reply(handler(request));
          }),
          timeouts) {}

ControlServer::ControlServer(SerialQueue& mainQueue, PendingHandler handler)
    : ControlServer(mainQueue, std::move(handler), Timeouts{}) {}

ControlServer::ControlServer(SerialQueue& mainQueue, PendingHandler handler, Timeouts timeouts)
    : mainQueue(mainQueue), timeouts(timeouts), shared(std::make_shared<Shared>()) {
    shared->handler = std::move(handler);
}

ControlServer::~ControlServer() {
    {
        std::lock_guard lock(shared->mutex);
        shared->stopping = true;
    }
    if (shared->wakePipe[1] >= 0) shared->wake();
    if (thread.joinable()) thread.join();
    {
        std::lock_guard lock(shared->handlerMutex);
        shared->handler = nullptr;
    }
    if (listenFd >= 0) {
        // A later instance may already have replaced the socket; remove only our own.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && st.st_dev == boundDevice && st.st_ino == boundInode) {
            ::unlink(path.c_str());
        }
        ::close(listenFd);
    }
}

bool ControlServer::listen(const std::filesystem::path& socketPath, std::string& error) {
    if (listenFd >= 0) {
        error = "already listening on " + path.string();
        return false;
    }
    const auto address = ControlSocket::addressOf(socketPath);
    if (!address) {
        error = "the socket path is too long: " + socketPath.string();
        return false;
    }

    if (!ControlSocket::ensurePrivateFolder(socketPath.parent_path(), error)) return false;

    // The folder is ours and closed to others, and the lock says no instance is running, so
    // anything at the path is left over from a run that ended without cleaning up.
    struct stat old {};
    if (::lstat(socketPath.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            error = "refusing to replace the folder " + socketPath.string();
            return false;
        }
        if (::unlink(socketPath.c_str()) != 0) {
            error = reason("could not remove the stale socket", socketPath, errno);
            return false;
        }
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("could not create a socket: ") + std::strerror(errno);
        return false;
    }
    auto fail = [&](const char* what) {
        error = reason(what, socketPath, errno);
        ::close(fd);
        return false;
    };
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return fail("could not bind");
    // The folder already keeps everyone else out between bind and chmod.
    if (::chmod(socketPath.c_str(), 0600) != 0) {
        const bool ok = fail("could not restrict");
        ::unlink(socketPath.c_str());
        return ok;
    }
    struct stat bound {};
    if (::lstat(socketPath.c_str(), &bound) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const bool ok = fail("could not listen on");
        ::unlink(socketPath.c_str());
        return ok;
    }
    if (::pipe2(shared->wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const bool ok = fail("could not create the wake pipe for");
        ::unlink(socketPath.c_str());
        shared->wakePipe[0] = shared->wakePipe[1] = -1;
        return ok;
    }
    listenFd = fd;
    path = socketPath;
    boundDevice = bound.st_dev;
    boundInode = bound.st_ino;
    thread = std::thread([this] { serveLoop(); });
    return true;
}

void ControlServer::serveLoop() {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopping) break;
        }
        const double now = ControlSocket::monotonicSeconds();
        double nearest = now + 60;
        fds.clear();
        fds.push_back({listenFd, POLLIN, 0});
        fds.push_back({shared->wakePipe[0], POLLIN, 0});
        for (const auto& c : connections) {
            const short events = c.phase == Connection::Phase::reading   ? POLLIN
                                 : c.phase == Connection::Phase::writing ? POLLOUT
                                                                         : 0;
            fds.push_back({c.fd, events, 0});
            nearest = std::min(nearest, c.deadline);
        }
        const int waitMs = static_cast<int>(std::clamp((nearest - now) * 1000.0 + 1.0, 0.0, 60000.0));
        const int n = ::poll(fds.data(), fds.size(), waitMs);
        if (n < 0 && errno != EINTR) break;

        if (fds[1].revents != 0) {
            char drain[64];
            while (::read(shared->wakePipe[0], drain, sizeof drain) > 0) {}
        }
        collectAnswers(connections);
        // Connections are only appended below, so the poll results still line up with them.
        const double after = ControlSocket::monotonicSeconds();
        std::vector<Connection> kept;
        kept.reserve(connections.size());
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            const short revents = n > 0 ? fds[i + 2].revents : 0;
            bool open = true;
            if (c.phase == Connection::Phase::reading && revents != 0) open = readSome(c);
            // A peer that hung up while its answer is prepared needs no reply.
            if (c.phase == Connection::Phase::answering && (revents & (POLLHUP | POLLERR)) != 0) open = false;
            if (open && c.phase == Connection::Phase::writing &&
                (revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
                open = writeSome(c);
            if (open && after >= c.deadline) {
                if (c.phase == Connection::Phase::answering) {
                    // The answer is given up on; a late one is dropped by collectAnswers.
                    c.phase = Connection::Phase::writing;
                    c.buffer = "error: the running instance did not answer in time\n";
                    c.sent = 0;
                    c.deadline = after + timeouts.write;
                    open = writeSome(c);
                } else {
                    open = false;  // silent or not reading: dropped without a reply
                }
            }
            if (open) {
                kept.push_back(std::move(c));
            } else {
                ::close(c.fd);
            }
        }
        connections = std::move(kept);
        if (n > 0 && (fds[0].revents & POLLIN) != 0) acceptNew(connections);
    }
    // Answers given before the stop (a "quit" among them) still go out, as far as the socket
    // takes them without waiting.
    collectAnswers(connections);
    for (auto& c : connections) {
        if (c.phase == Connection::Phase::writing) writeSome(c);
        ::close(c.fd);
    }
}

void ControlServer::acceptNew(std::vector<Connection>& connections) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (!ControlSocket::isPeerAllowed(ControlSocket::peerCredentials(fd), ::getuid())) {
            ::close(fd);
            continue;
        }
        if (connections.size() >= maxConnections) {
            // Make room by dropping the oldest peer that has not sent its request yet; when every
            // slot is being answered, the newcomer waits for none and is turned away.
            auto oldest = connections.end();
            for (auto it = connections.begin(); it != connections.end(); ++it) {
                if (it->phase == Connection::Phase::reading &&
                    (oldest == connections.end() || it->order < oldest->order))
                    oldest = it;
            }
            if (oldest == connections.end()) {
                ::close(fd);
                continue;
            }
            ::close(oldest->fd);
            connections.erase(oldest);
        }
        Connection c;
        c.fd = fd;
        c.order = ++acceptedCount;
        c.deadline = ControlSocket::monotonicSeconds() + timeouts.read;
        connections.push_back(std::move(c));
    }
}

bool ControlServer::readSome(Connection& c) {
    char chunk[4096];
    for (;;) {
        const std::size_t room = ControlSocket::maxRequestBytes - c.buffer.size();
        const ssize_t n = ::recv(c.fd, chunk, std::min(room, sizeof chunk), 0);
        if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) {
            if (c.buffer.empty()) return false;
            dispatch(c, c.buffer);  // a last line without its newline still counts
            return true;
        }
        c.buffer.append(chunk, static_cast<std::size_t>(n));
        if (auto end = c.buffer.find('\n'); end != std::string::npos) {
            std::string request = c.buffer.substr(0, end);
            if (!request.empty() && request.back() == '\r') request.pop_back();
            dispatch(c, request);
            return true;
        }
        if (c.buffer.size() >= ControlSocket::maxRequestBytes) {
            c.phase = Connection::Phase::writing;
            c.buffer = "error: request too long\n";
            c.sent = 0;
            c.deadline = ControlSocket::monotonicSeconds() + timeouts.write;
            return writeSome(c);
        }
    }
}

void ControlServer::dispatch(Connection& c, const std::string& request) {
    const std::uint64_t id = ++requestCount;
    c.phase = Connection::Phase::answering;
    c.request = id;
    c.buffer.clear();
    c.deadline = ControlSocket::monotonicSeconds() + timeouts.handler;
    mainQueue.async([shared = shared, request, id] {
        Reply reply = [shared, id](std::string text) {
            std::lock_guard lock(shared->mutex);
            shared->answers[id] = std::move(text);
            shared->wake();
        };
        std::lock_guard handlerLock(shared->handlerMutex);
        if (shared->handler) shared->handler(request, std::move(reply));
    });
}

void ControlServer::collectAnswers(std::vector<Connection>& connections) {
    std::map<std::uint64_t, std::string> answers;
    {
        std::lock_guard lock(shared->mutex);
        answers.swap(shared->answers);
    }
    for (auto& c : connections) {
        if (c.phase != Connection::Phase::answering) continue;
        auto found = answers.find(c.request);
        if (found == answers.end()) continue;
        c.phase = Connection::Phase::writing;
        c.buffer = std::move(found->second);
        if (c.buffer.size() > ControlSocket::maxReplyBytes) c.buffer.resize(ControlSocket::maxReplyBytes);
        c.sent = 0;
        c.deadline = ControlSocket::monotonicSeconds() + timeouts.write;
    }
}

bool ControlServer::writeSome(Connection& c) {
    while (c.sent < c.buffer.size()) {
        const ssize_t n = ::send(c.fd, c.buffer.data() + c.sent, c.buffer.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        c.sent += static_cast<std::size_t>(n);
    }
    return false;  // all sent: the connection closes
}

}  // namespace ostrel
