// HTTP requests through libcurl on one worker thread; the caller never waits.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/HttpClient.h"

namespace ostrel {

// Requests run concurrently on one thread that drives a libcurl multi handle. Only HTTPS is
// spoken, with peer and host verification always on, no redirects, and the request's timeout
// bounding the whole exchange. Response bodies are read and discarded; nothing about a
// request or its body is logged.
class CurlHttpClient : public HttpClient {
public:
    struct Options {
        // For tests only: also allow plain http:// to 127.0.0.1, ::1 or localhost.
        bool allowPlainHttpToLoopback = false;
        // On destruction, requests still running may finish for this long, then are abandoned.
        double shutdownGraceSeconds = 2.0;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    // A request that cannot be started (a scheme other than https, a malformed URL, a header
    // holding a line break) finishes at once with no status.
    void send(HttpRequest request, std::function<void(std::optional<long> status)> done = {}) override;

private:
    struct Transfer;

    void run();
    bool acceptable(const HttpRequest& request) const;

    const Options options;
    void* multi = nullptr;  // CURLM*, owned by the worker after construction
    std::mutex lock;
    std::deque<std::unique_ptr<Transfer>> _incoming;
    bool _stopping = false;
    std::thread worker;
};

}  // namespace ostrel
