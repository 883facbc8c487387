// Serves the command line's requests on the per-user control socket.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "platform/SerialQueue.h"

namespace ostrel {

// Threads: the server has one thread of its own that accepts, checks the peer, reads request
// lines and writes replies for every open connection at once (a poll loop over non-blocking
// sockets), so a peer that stays silent or reads slowly delays nobody else. Each connection is
// bounded by timeouts: `read` for its request line, `handler` for the answer, `write` for the
// reply. At most `maxConnections` are open at once; a newcomer beyond that closes the oldest
// one still waiting to send its request. The handler runs on `mainQueue` (posted with async, so
// the main thread never waits on a peer); an answer that does not come within `handler` is
// replaced by "error: ...". Only peers of the user running the program are served; others are
// disconnected without reading anything.
//
// Protocol: the client sends one line (at most ControlSocket::maxRequestBytes with its newline);
// the server answers with the handler's text (cut at ControlSocket::maxReplyBytes) and closes.
class ControlServer {
public:
    // The request line, without its line ending, to the reply text.
    using Handler = std::function<std::string(const std::string& request)>;
    // The same, for answers that take a while: the reply is handed to `reply` once it is ready,
    // from any thread, at most once. The connection waits for it (within the `handler` timeout)
    // while the main thread goes on.
    using Reply = std::function<void(std::string reply)>;
    using PendingHandler = std::function<void(const std::string& request, Reply reply)>;

    struct Timeouts {
        double read = 2.0;
        double write = 2.0;
        double handler = 5.0;
    };

    static constexpr std::size_t maxConnections = 32;

    ControlServer(SerialQueue& mainQueue, Handler handler);
    ControlServer(SerialQueue& mainQueue, Handler handler, Timeouts timeouts);
    ControlServer(SerialQueue& mainQueue, PendingHandler handler);
    ControlServer(SerialQueue& mainQueue, PendingHandler handler, Timeouts timeouts);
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
    struct Connection;

    void serveLoop();
    void acceptNew(std::vector<Connection>& connections);
    // Advances one connection by what its socket allows; false once it is finished.
    bool readSome(Connection& connection);
    bool writeSome(Connection& connection);
    void dispatch(Connection& connection, const std::string& request);
    void collectAnswers(std::vector<Connection>& connections);

    SerialQueue& mainQueue;
    Timeouts timeouts;
    std::shared_ptr<Shared> shared;
    std::filesystem::path path;
    int listenFd = -1;
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
    // Server thread only: numbers for the connections accepted and the requests posted.
    std::uint64_t acceptedCount = 0;
    std::uint64_t requestCount = 0;
    std::thread thread;
};

}  // namespace ostrel
