// A small HTTP/1.1 server on 127.0.0.1 for tests: records every request, then answers with a
// status, or holds the connection open without answering, or closes it at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::test {

// Accepts connections on a loopback port and handles them one after the other on a thread of its
// own. For each it reads a request, stores it in `received` under `lock`, wakes waitForRequests()
// and then acts by mode; a request that does not arrive whole is dropped unrecorded. The test's
// thread meets the server thread only at that locked list and at the wake pipe, where one byte
// from stop() ends either poll. The listener and the pipe stay open until the thread has been
// joined.
class LoopbackHttpServer {
public:
    enum class Mode { respond, stall, closeAtOnce };

    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    explicit LoopbackHttpServer(Mode mode = Mode::respond, int status = 200) : mode(mode), status(status) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, so servers running side by side do not
        // collide; getsockname below reads back the number chosen.
        address.sin_port = 0;
        const bool listening = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                               ::listen(listener, 16) == 0;
        socklen_t length = sizeof address;
        // Port 0 when it could not listen: every request to it fails at once.
        port = listening && ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0
                   ? ntohs(address.sin_port)
                   : 0;
        ::pipe2(wake, O_CLOEXEC);
        // Started last, since serve() uses the listener and the pipe as soon as it runs.
        thread = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() { stop(); }

    void stop() {
        // Only the first call does the work, so a test may stop the server early and the
        // destructor's call then returns at once.
        if (stopped.exchange(true)) return;
        const char byte = 0;
        // Nobody reads this byte, so the pipe stays readable: a readRequest() in progress gives up
        // on it, and serve() then sees it too and returns.
        [[maybe_unused]] ssize_t n = ::write(wake[1], &byte, 1);
        thread.join();
        // The server thread fills this list without a lock, so it may be touched here only after
        // the join.
        for (int fd : held) ::close(fd);
        ::close(listener);
        ::close(wake[0]);
        ::close(wake[1]);
    }

    std::string baseAddress() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Waits (bounded) until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock guard(lock);
        // The condition is tested before waiting, so requests that came earlier count too; the
        // result is false when the limit passes first.
        return arrived.wait_for(guard, limit, [&] { return received.size() >= count; });
    }

    std::vector<Request> requests() {
        std::lock_guard guard(lock);
        return received;
    }

    // A port on which nothing listens: bound, then closed again.
    static int closedPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        ::close(fd);
        return bound ? ntohs(address.sin_port) : 0;
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // Looked at before the listener, so a connection still queued does not hold up
            // stopping.
            if (fds[1].revents) return;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handle(client);
        }
    }

    // Reads one request; false when the wake pipe fired first.
    bool readRequest(int client, Request& request) {
        std::string data;
        std::size_t headerEnd = std::string::npos;
        std::size_t bodyLength = 0;
        for (;;) {
            // For "POST /a HTTP/1.1", "Content-Length: 5" and the body "hello", headerEnd is 35,
            // so reading ends at 35 + 4 + 5 = 44 bytes; the 4 is the blank line's "\r\n\r\n".
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength) break;
            pollfd fds[2] = {{client, POLLIN, 0}, {wake[0], POLLIN, 0}};
            ::poll(fds, 2, 20000);
            if (fds[1].revents) return false;
            // Nothing arrived for 20 seconds, so the request is given up; the limit starts afresh
            // with each read.
            if (!fds[0].revents) return false;
            char buffer[4096];
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
            // Searches all the data so far, because the blank line may be split between two reads.
            // The head is parsed once, and without a Content-Length the body counts as empty.
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                parseHead(data.substr(0, headerEnd), request);
                if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
                    bodyLength = std::stoul(it->second);
                }
            }
        }
        request.body = data.substr(headerEnd + 4, bodyLength);
        return true;
    }

    static void parseHead(const std::string& head, Request& request) {
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const auto space1 = first.find(' ');
        const auto space2 = first.find(' ', space1 + 1);
        request.method = first.substr(0, space1);
        // In "GET /feed HTTP/1.1" the spaces are at 3 and 9, so this takes 9 - 3 - 1 = 5
        // characters from position 4: "/feed".
        request.target = first.substr(space1 + 1, space2 - space1 - 1);
        while (lineEnd != std::string::npos) {
            const auto start = lineEnd + 2;
            // The head was cut off before its blank line, so its last header has no line ending:
            // npos then takes the rest of the text and ends the loop.
            lineEnd = head.find("\r\n", start);
            const auto line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            // A value of nothing but spaces gives npos here, which erases it all and leaves an
            // empty string.
            value.erase(0, value.find_first_not_of(' '));
            request.headers[name] = value;
        }
    }

    void handle(int client) {
        Request request;
        if (!readRequest(client, request)) {
            ::close(client);
            return;
        }
        {
            std::lock_guard guard(lock);
            // Recorded before the mode is acted on, so a client that has its response can count on
            // finding the request in requests(), and closeAtOnce records it as well.
            received.push_back(request);
        }
        arrived.notify_all();
        switch (mode) {
            case Mode::respond: {
                const std::string answer = "HTTP/1.1 " + std::to_string(status) +
                                           " Whatever\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                [[maybe_unused]] ssize_t n = ::write(client, answer.data(), answer.size());
                ::close(client);
                break;
            }
            case Mode::stall:
                // Left open and unanswered, so the client waits until its own timeout or until
                // stop() closes the connection.
                held.push_back(client);
                break;
            case Mode::closeAtOnce:
                ::close(client);
                break;
        }
    }

    const Mode mode;
    const int status;
    int listener = -1;
    int wake[2] = {-1, -1};
    int port = 0;
    std::atomic<bool> stopped{false};
    std::vector<int> held;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Request> received;
    std::thread thread;
};

}  // namespace ostrel::test
