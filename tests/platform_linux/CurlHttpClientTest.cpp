// HTTP through libcurl: the request as built reaches the server, the caller never waits, and
// every failure ends the request with no status.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/linux/CurlHttpClient.h"
#include "platform_linux/LoopbackHttpServer.h"

using namespace ostrel;
using test::LoopbackHttpServer;

namespace {

// Collects the completion of one request; waits are bounded.
class Outcome {
public:
    // The callback keeps a bare pointer to this object, so an Outcome must outlive the request it
    // was handed to. The result is stored before done is set, both under the lock, so a waiter
    // that sees done also sees the status.
    std::function<void(std::optional<long>)> callback() {
        return [this](std::optional<long> status) {
            std::lock_guard guard(lock);
            result = status;
            done = true;
            changed.notify_all();
        };
    }
    // Nothing when no answer came in time; otherwise the status (itself possibly nothing).
    std::optional<std::optional<long>> wait() {
        std::unique_lock guard(lock);
        // The predicate covers a completion that ran before the wait began as well as spurious
        // wakeups; without it, an early notification would be lost.
        if (!changed.wait_for(guard, std::chrono::seconds(30), [&] { return done; })) return std::nullopt;
        // Returning the inner optional always fills the outer one, so a failed request comes back
        // as an outer value holding an empty inner one, distinct from a wait that ran out.
        return result;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    // Kept apart from result because an empty result is itself a valid completion.
    bool done = false;
    std::optional<long> result;
};

// The default of 10 seconds stays below the 30 seconds Outcome waits, so a timed-out request is
// seen as a failure and not as a missing answer.
HttpRequest post(const std::string& url, double timeout = 10.0) {
    HttpRequest r;
    r.url = url;
    r.headers = {{"Content-Type", "application/json"}, {"App-Key", "A-US-0123456789"}};
    r.body = R"([{"eventName":"app_started"}])";
    r.timeoutSeconds = timeout;
    return r;
}

const CurlHttpClient::Options loopback{.allowPlainHttpToLoopback = true, .shutdownGraceSeconds = 0.1};

TEST(CurlHttpClientTest, requestArrivesAsBuiltAndTheStatusComesBack) {
    // An error such as 500 is still an answer: its status is passed on, not turned into nothing.
    for (int status : {200, 500}) {
        LoopbackHttpServer server(LoopbackHttpServer::Mode::respond, status);
        CurlHttpClient client(loopback);
        Outcome outcome;
        client.send(post(server.baseAddress() + "/api/v0/events"), outcome.callback());
        EXPECT_EQ(outcome.wait(), std::optional<std::optional<long>>(status));
        // at(0) throws if no request was recorded, which fails the test. The header names are
        // looked up in lower case although post() writes them as Content-Type and App-Key.
        auto r = server.requests().at(0);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/api/v0/events");
        EXPECT_EQ(r.headers["content-type"], "application/json");
        EXPECT_EQ(r.headers["app-key"], "A-US-0123456789");
        // libcurl can add "Expect: 100-continue" to a POST by itself and then hold the body back
        // for the server's go-ahead.
        EXPECT_EQ(r.headers.count("expect"), 0u);
        EXPECT_EQ(r.body, R"([{"eventName":"app_started"}])");
    }
}

TEST(CurlHttpClientTest, failuresEndWithNoStatus) {
    const int closed = LoopbackHttpServer::closedPort();
    LoopbackHttpServer hangsUp(LoopbackHttpServer::Mode::closeAtOnce);
    LoopbackHttpServer stalls(LoopbackHttpServer::Mode::stall);
    const std::vector<std::pair<const char*, HttpRequest>> cases = {
        {"nothing listening", post("http://127.0.0.1:" + std::to_string(closed) + "/x")},
        {"connection closed without an answer", post(hangsUp.baseAddress() + "/x")},
        {"no answer within the timeout", post(stalls.baseAddress() + "/x", 0.3)},
        {"not a URL", post("::not a url::")},
        {"header with a line break",
         [] {
             auto r = post("http://127.0.0.1:1/x");
             // Written out verbatim, this value would end its own line and start a second header,
             // "Injected: yes".
             r.headers.push_back({"X-Evil", "a\r\nInjected: yes"});
             return r;
         }()},
    };
    // One client serves the whole table, so a failure must also leave it usable for the next
    // request.
    CurlHttpClient client(loopback);
    for (const auto& [what, request] : cases) {
        Outcome outcome;
        client.send(request, outcome.callback());
        // Expects a completion without a status; a callback that never ran would give an empty
        // outer optional and not match.
        EXPECT_EQ(outcome.wait(), std::optional<std::optional<long>>(std::optional<long>())) << what;
    }
}

TEST(CurlHttpClientTest, onlyHttpsLeavesTheMachine) {
    LoopbackHttpServer server;
    CurlHttpClient strict;  // the production options
    const std::vector<std::string> refused = {
        server.baseAddress() + "/plain-http-to-loopback",
        "ftp://127.0.0.1/x",
        "file:///etc/passwd",
    };
    for (const auto& url : refused) {
        Outcome outcome;
        strict.send(post(url), outcome.callback());
        EXPECT_EQ(outcome.wait(), std::optional<std::optional<long>>(std::optional<long>())) << url;
    }
    CurlHttpClient testing(loopback);
    Outcome outcome;
    testing.send(post("http://example.invalid/x"), outcome.callback());
    EXPECT_EQ(outcome.wait(), std::optional<std::optional<long>>(std::optional<long>()))
        << "plain http is for loopback only, even in tests";
    // The first refused URL points at this listening server, so an empty list shows that the
    // refusal came before any request was sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST(CurlHttpClientTest, stalledRequestsHoldUpNeitherTheCallerNorOtherRequestsNorShutdown) {
    LoopbackHttpServer stalls(LoopbackHttpServer::Mode::stall);
    LoopbackHttpServer answers;
    // Both outcomes are declared outside the block because the client's callbacks write to them,
    // and stalled is read after the client is gone.
    Outcome stalled;
    Outcome second;
    {
        CurlHttpClient client(loopback);
        client.send(post(stalls.baseAddress() + "/x"), stalled.callback());
        // Makes sure the first request is really open at the server before the second one is sent.
        ASSERT_TRUE(stalls.waitForRequests(1));
        client.send(post(answers.baseAddress() + "/y"), second.callback());
        EXPECT_EQ(second.wait(), std::optional<std::optional<long>>(200));
    }  // destroyed with the stalled request still open: abandoned after the grace period
    // An abandoned request still gets its completion, with no status, so no caller is left
    // waiting.
    EXPECT_EQ(stalled.wait(), std::optional<std::optional<long>>(std::optional<long>()));
}

}  // namespace
