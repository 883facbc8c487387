// Serves the command line's requests on the per-user control socket.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sys/types.h>

#include "platform/SerialQueue.h"

namespace ostrel {

// Threads: the server has one thread of its own that accepts, checks the peer, reads the request
// line and writes the reply, one connection at a time, each step bounded by a timeout. The
// handler runs on `mainQueue` (posted with async, so the main thread never waits on a peer);
// the server thread waits for its answer at most `handlerTimeout` and replies "error: ..." when
// it does not come. Only peers of the user running the program are served; others are
// disconnected without reading anything.
//
// Protocol: the client sends one line (at most ControlSocket::maxRequestBytes with its newline);
// the server answers with the handler's text (cut at ControlSocket::maxReplyBytes) and closes.
class ControlServer {
public:
    // The request line, without its line ending, to the reply text.
    using Handler = std::function<std::string(const std::string& request)>;

    struct Timeouts {
        double read = 2.0;
        double write = 2.0;
        double handler = 5.0;
    };

    ControlServer(SerialQueue& mainQueue, Handler handler);
    ControlServer(SerialQueue& mainQueue, Handler handler, Timeouts timeouts);
    // Stops the thread, waits for it, and removes the socket if it is still the one bound here.
    // After it returns the handler is never called again.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Makes the socket's folder (0700, checked to be the user's own real folder), replaces
    // whatever a crashed run left at `socketPath`, binds it with mode 0600 and starts serving.
    // Call it only while the single-instance lock is held: the path is then nobody else's.
    // False, with the reason in `error`, when any step fails; nothing is served then.
    bool listen(const std::filesystem::path& socketPath, std::string& error);

    bool isListening() const { return listenFd >= 0; }
    const std::filesystem::path& socketPath() const { return path; }

private:
    struct Shared;

    void serveLoop();
    void serve(int fd);
    // Reads one line; false on timeout, end without data, a refused length or stop.
    bool readRequest(int fd, std::string& request, bool& tooLong);
    std::string dispatch(const std::string& request);
    void writeReply(int fd, const std::string& reply);

    SerialQueue& mainQueue;
    Timeouts timeouts;
    std::shared_ptr<Shared> shared;
    std::filesystem::path path;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
    std::thread thread;
};

}  // namespace ostrel
