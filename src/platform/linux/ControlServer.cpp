// Serves the command line's requests on the per-user control socket.
#include "platform/linux/ControlServer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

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
// call in progress and no call starts after it.
struct ControlServer::Shared {
    std::mutex handlerMutex;
    Handler handler;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::uint64_t nextRequest = 0;
    std::uint64_t answeredRequest = 0;
    std::optional<std::string> answer;
};

ControlServer::ControlServer(SerialQueue& mainQueue, Handler handler)
    : ControlServer(mainQueue, std::move(handler), Timeouts{}) {}

ControlServer::ControlServer(SerialQueue& mainQueue, Handler handler, Timeouts timeouts)
    : mainQueue(mainQueue), timeouts(timeouts), shared(std::make_shared<Shared>()) {
    shared->handler = std::move(handler);
}

ControlServer::~ControlServer() {
    {
        std::lock_guard lock(shared->mutex);
        shared->stopping = true;
    }
    shared->changed.notify_all();
    if (stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &byte, 1);
    }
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
    for (int fd : stopPipe) {
        if (fd >= 0) ::close(fd);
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
    if (::lstat(socketPath.c_str(), &bound) != 0 || ::listen(fd, 8) != 0) {
        const bool ok = fail("could not listen on");
        ::unlink(socketPath.c_str());
        return ok;
    }
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const bool ok = fail("could not create the stop pipe for");
        ::unlink(socketPath.c_str());
        stopPipe[0] = stopPipe[1] = -1;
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
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

void ControlServer::serve(int fd) {
    if (!ControlSocket::isPeerAllowed(ControlSocket::peerCredentials(fd), ::getuid())) return;
    std::string request;
    bool tooLong = false;
    if (!readRequest(fd, request, tooLong)) {
        if (tooLong) writeReply(fd, "error: request too long\n");
        return;
    }
    writeReply(fd, dispatch(request));
}

bool ControlServer::readRequest(int fd, std::string& request, bool& tooLong) {
    const double deadline = ControlSocket::monotonicSeconds() + timeouts.read;
    char buffer[ControlSocket::maxRequestBytes];
    while (request.size() < ControlSocket::maxRequestBytes) {
        if (!ControlSocket::waitFor(fd, POLLIN, deadline, stopPipe[0])) return false;
        const ssize_t n = ::recv(fd, buffer, ControlSocket::maxRequestBytes - request.size(), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        if (n == 0) return !request.empty();  // a last line without its newline still counts
        request.append(buffer, static_cast<std::size_t>(n));
        if (auto end = request.find('\n'); end != std::string::npos) {
            request.resize(end);
            if (!request.empty() && request.back() == '\r') request.pop_back();
            return true;
        }
    }
    tooLong = true;
    return false;
}

std::string ControlServer::dispatch(const std::string& request) {
    std::uint64_t id;
    {
        std::lock_guard lock(shared->mutex);
        id = ++shared->nextRequest;
        shared->answer.reset();
    }
    mainQueue.async([shared = shared, request, id] {
        std::string reply;
        {
            std::lock_guard handlerLock(shared->handlerMutex);
            if (!shared->handler) return;
            reply = shared->handler(request);
        }
        std::lock_guard lock(shared->mutex);
        // An answer that comes after its request was given up on is dropped.
        if (id != shared->nextRequest) return;
        shared->answeredRequest = id;
        shared->answer = std::move(reply);
        shared->changed.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    const auto timeout = std::chrono::duration<double>(timeouts.handler);
    const bool answered = shared->changed.wait_for(
        lock, timeout, [&] { return shared->stopping || (shared->answeredRequest == id && shared->answer); });
    if (!answered || shared->stopping) return "error: the running instance did not answer in time\n";
    return std::move(*shared->answer);
}

void ControlServer::writeReply(int fd, const std::string& reply) {
    const double deadline = ControlSocket::monotonicSeconds() + timeouts.write;
    const std::size_t total = std::min(reply.size(), ControlSocket::maxReplyBytes);
    std::size_t sent = 0;
    while (sent < total) {
        if (!ControlSocket::waitFor(fd, POLLOUT, deadline, stopPipe[0])) return;
        const ssize_t n = ::send(fd, reply.data() + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace ostrel
