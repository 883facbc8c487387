// HTTP requests through libcurl on one worker thread.
#include "platform/linux/CurlHttpClient.h"

#include <chrono>
#include <map>
#include <string>

#include <curl/curl.h>

namespace ostrel {

// Runs HTTP requests on one worker thread around a libcurl multi handle and reports each outcome
// through a callback. send() checks a request on the caller's thread and queues it under the lock;
// run() swaps the queue out, starts the transfers, drives them side by side and finishes them. A
// Transfer owns the request, its easy handle and its header list, and libcurl reads from them, so
// it must stay alive until its handle has left the multi handle. The destructor sets the stop
// flag, wakes the worker and joins it before the multi handle is cleaned up.
struct CurlHttpClient::Transfer {
    HttpRequest request;
    std::function<void(std::optional<long>)> done;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }

    // Empties `done` before calling it, so a second finish() does nothing and the callback runs at
    // most once.
    void finish(std::optional<long> status) {
        if (!done) return;
        auto callback = std::move(done);
        done = nullptr;
        try {
            callback(status);
        } catch (...) {
            // A failing completion handler must not take the worker down.
        }
    }
};

namespace {

// Claims every byte as consumed; a smaller count would make libcurl abort the transfer, and with
// no write function it would print the body to stdout.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Gives nothing for a malformed URL or an absent part. libcurl allocates the text, so it is copied
// and then released with curl_free.
std::optional<std::string> urlPart(const std::string& url, CURLUPart part) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<std::string> result;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* value = nullptr;
        if (curl_url_get(handle, part, &value, 0) == CURLUE_OK && value) {
            result = value;
            curl_free(value);
        }
    }
    curl_url_cleanup(handle);
    return result;
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options(options) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
    // Started last, because run() reads `multi` without the lock.
    worker = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
    {
        // send() tests the flag under this same lock, and the worker reads flag and queue
        // together, so the pass that first sees the stop also takes the last queued requests.
        std::lock_guard guard(lock);
        _stopping = true;
    }
    if (multi) curl_multi_wakeup(static_cast<CURLM*>(multi));
    // Can block for the grace period plus a poll interval; callbacks of unfinished requests still
    // run on the worker meanwhile.
    worker.join();
    if (multi) curl_multi_cleanup(static_cast<CURLM*>(multi));
    curl_global_cleanup();
}

bool CurlHttpClient::acceptable(const HttpRequest& request) const {
    if (hasLineBreak(request.method) || request.method.empty()) return false;
    for (const auto& [name, value] : request.headers) {
        // A line break would start a header line of its own, and a colon in the name would move
        // the split: name "A:b" with value "c" would be sent as header "A".
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) ||
            name.find(':') != std::string::npos) {
            return false;
        }
    }
    const auto scheme = urlPart(request.url, CURLUPART_SCHEME);
    if (!scheme) return false;
    if (*scheme == "https") return true;
    if (*scheme == "http" && options.allowPlainHttpToLoopback) {
        const auto host = urlPart(request.url, CURLUPART_HOST);
        // libcurl returns an IPv6 host with its brackets, hence "[::1]" here.
        return host && (*host == "127.0.0.1" || *host == "[::1]" || *host == "localhost");
    }
    return false;
}

void CurlHttpClient::send(HttpRequest request, std::function<void(std::optional<long>)> done) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    // Without a multi handle run() returns at once and nothing would drain the queue, so the
    // request is refused here.
    bool accepted = multi && acceptable(transfer->request);
    if (accepted) {
        std::lock_guard guard(lock);
        if (_stopping) {
            accepted = false;
        } else {
            _incoming.push_back(std::move(transfer));
        }
    }
    // Reached with the lock released, so the callback, which runs on the caller's thread here, may
    // itself call send().
    if (!accepted) {
        // NOLINTNEXTLINE(bugprone-use-after-move): moved only when accepted
        transfer->finish(std::nullopt);
        return;
    }
    // A wakeup sent while the worker is not polling makes its next poll return at once, so the
    // request is not left waiting.
    curl_multi_wakeup(static_cast<CURLM*>(multi));
}

void CurlHttpClient::run() {
    auto* m = static_cast<CURLM*>(multi);
    if (!m) return;
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;

    auto start = [&](std::unique_ptr<Transfer> t) {
        const auto& r = t->request;
        t->easy = curl_easy_init();
        if (!t->easy) {
            t->finish(std::nullopt);
            return;
        }
        CURL* e = t->easy;
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, options.allowPlainHttpToLoopback ? "https,http" : "https");
        // A redirect is therefore reported as the final status, such as 302.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // 2.5 seconds gives 2500 ms; zero or a negative value gives 10 seconds.
        const long timeoutMs = r.timeoutSeconds > 0 ? static_cast<long>(r.timeoutSeconds * 1000.0) : 10000L;
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discardBody);
        if (r.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
        } else if (r.method != "GET") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        // An empty POST body is set too, since libcurl would otherwise fetch the body through its
        // read callback, stdin by default.
        if (r.method != "GET" || !r.body.empty()) {
            // libcurl keeps this pointer without copying. It stays valid because moving the
            // unique_ptr into `running` leaves the Transfer and its body in place.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        }
        for (const auto& [name, value] : r.headers) {
            t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
        }
        // No "Expect: 100-continue" round trip before the body.
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        if (curl_multi_add_handle(m, e) != CURLM_OK) {
            t->finish(std::nullopt);
            return;
        }
        running.emplace(e, std::move(t));
    };

    for (;;) {
        std::deque<std::unique_ptr<Transfer>> incoming;
        bool stopping;
        {
            std::lock_guard guard(lock);
            incoming.swap(_incoming);
            stopping = _stopping;
        }
        for (auto& t : incoming) start(std::move(t));
        // Set only on the first pass that sees the stop, so later passes do not extend the
        // deadline.
        if (stopping && !giveUpAt) {
            giveUpAt = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(options.shutdownGraceSeconds));
        }

        int active = 0;
        curl_multi_perform(m, &active);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = running.find(msg->easy_handle);
            if (it == running.end()) continue;
            // Stays empty when the exchange itself failed; an HTTP error still counts as
            // completed, so a 404 arrives as 404.
            std::optional<long> status;
            if (msg->data.result == CURLE_OK) {
                long code = 0;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
                status = code;
            }
            // Everything needed from `msg` has been read by now: removing the handle invalidates
            // it.
            auto t = std::move(it->second);
            running.erase(it);
            curl_multi_remove_handle(m, t->easy);
            t->finish(status);
        }

        if (stopping && (running.empty() || std::chrono::steady_clock::now() >= *giveUpAt)) break;
        // send() and the destructor wake the wait (curl_multi_wakeup), and libcurl shortens it
        // for its own timers while transfers run; so an idle client sleeps instead of waking
        // five times a second. While stopping, the grace period is checked often.
        curl_multi_poll(m, nullptr, 0, stopping ? 200 : 60000, nullptr);
    }

    // Requests that outlast the grace period are dropped, but their callers still hear back, with
    // no status.
    for (auto& [easy, t] : running) {
        curl_multi_remove_handle(m, easy);
        t->finish(std::nullopt);
    }
}

}  // namespace ostrel
