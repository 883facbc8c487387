// SIGTERM, SIGINT and SIGHUP as tasks on a queue.
#include "platform/linux/SignalWatcher.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ostrel {

namespace {

// A caught signal travels from the handler through a pipe to a reader thread, which queues a task
// that calls the callback. The handler does little more than one write, since few calls are
// allowed in signal context. A second pipe wakes the reader for shutdown. Queued tasks hold the
// callback weakly, so one that runs after the watcher is gone does nothing.
constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches no object; this is the one thing it needs: where to write.
std::atomic<int> handlerWriteEnd{-1};
// Entry i belongs to watchedSignals[i], so this size and the loop bounds of 3 must change together
// with that list.
struct sigaction previousActions[3];

void onSignal(int number) {
    // The write may change errno while the interrupted code is still about to read its own value.
    const int savedErrno = errno;
    const int fd = handlerWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

SignalWatcher::SignalWatcher(SerialQueue& queue, std::function<void(int)> onSignalTask)
    : queue(queue), shared(std::make_shared<Shared>(Shared{std::move(onSignalTask)})) {
    assert(handlerWriteEnd.load() < 0 && "one SignalWatcher at a time");
    // Without O_NONBLOCK a full pipe would block the handler, and with it the interrupted thread.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    // Stored before the handlers are installed, so that the first signal already finds the pipe.
    handlerWriteEnd.store(signalPipe[1]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) ::sigaction(watchedSignals[i], &action, &previousActions[i]);
    active = true;
    reader = std::thread([this] { read(); });
}

SignalWatcher::~SignalWatcher() {
    if (active) {
        for (int i = 0; i < 3; ++i) ::sigaction(watchedSignals[i], &previousActions[i], nullptr);
        handlerWriteEnd.store(-1);
        const char byte = 0;
        // The reader must be woken and joined before the descriptors it polls are closed below.
        [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &byte, 1);
        reader.join();
    }
    for (int fd : {signalPipe[0], signalPipe[1], stopPipe[0], stopPipe[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void SignalWatcher::read() {
    std::weak_ptr<Shared> weak = shared;
    for (;;) {
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop wins over signals that are still unread in the pipe.
        if (fds[1].revents != 0) return;
        unsigned char bytes[16];
        const ssize_t n = ::read(signalPipe[0], bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            const int number = bytes[i];
            queue.async([weak, number] {
                if (auto s = weak.lock()) s->onSignal(number);
            });
        }
    }
}

}  // namespace ostrel
