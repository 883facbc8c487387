// Usage analytics: off with the placeholder key, sessions, the batch on the wire, regions,
// the minute timer, and sends that never hold up the caller.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "diagnostics/Analytics.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"
#include "platform_linux/LoopbackHttpServer.h"

using namespace ostrel;
using nlohmann::json;

namespace {

// Drives Analytics from trackEvent() to the HTTP request and checks what is sent, when, and to
// which host. The fixture supplies a clock and main queue that move only when a test advances
// them, a fixed system description, and an HTTP client that stores requests, so a batch can be
// read straight after flush(). An event waits in the queue until flush(), the minute timer or
// appWillTerminate() sends it. start() adds an app_started event and the timer, so tests that skip
// it find just their own events in the batch. The last two tests go through CurlHttpClient to a
// loopback server, where requests arrive later and must be waited for.
class FakeSystemInfo : public SystemInfo {
public:
    std::optional<std::string> bundle = "com.kelvane.ostrel";
    std::optional<std::string> bundleIdentifier() override { return bundle; }
    std::optional<std::string> shortVersionString() override { return "1.4.2"; }
    // Without a build number the batch still carries the member, as an empty appBuildNumber.
    std::optional<std::string> bundleVersion() override { return std::nullopt; }
    std::string localeIdentifier() override { return "de_DE"; }
    std::string osName() override { return "Linux"; }
    std::string osVersionString() override { return "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)"; }
    std::string hardwareModel() override { return "ThinkPad X1"; }
};

// Stores each request before send() returns and answers it at once with status 200, so tests need
// no waiting. The lock lets several threads send at the same time.
class RecordingHttp : public HttpClient {
public:
    void send(HttpRequest request, std::function<void(std::optional<long>)> done) override {
        std::lock_guard guard(lock);
        sent.push_back(std::move(request));
        // Runs with the lock held, and std::mutex is not recursive, so the callback must not call
        // send() or requests() on this object.
        if (done) done(200);
    }
    // Returns a copy, so a test can go on reading it while later sends add to the list.
    std::vector<HttpRequest> requests() {
        std::lock_guard guard(lock);
        return sent;
    }

private:
    std::mutex lock;
    std::vector<HttpRequest> sent;
};

AnalyticsConfig configWithKey(std::string key) {
    return {std::move(key), "https://us.ingest.test", "https://eu.ingest.test", "ostrel-linux@0.3.11"};
}

// The clock is declared before mainQueue because the queue is built from it. Tests hold their
// Analytics in a local variable, so it is gone before the members it was given.
struct AnalyticsFixture : ::testing::Test {
    // The wall time has a fraction on purpose: timestamps and session ids must drop the .7 and use
    // 1700000000.
    ManualClock clock{1000.0, 1'700'000'000.7};
    ManualQueue mainQueue{clock};
    FakeSystemInfo system;
    RecordingHttp http;

    std::unique_ptr<Analytics> make(const std::string& key = "A-US-0123456789") {
        return std::make_unique<Analytics>(configWithKey(key), http, system, clock, mainQueue);
    }

    static json body(const HttpRequest& r) { return json::parse(r.body); }
};

// The same recorder serves all three keys, so the single check after the loop covers every way
// out: start, flush, termination and the timer.
TEST_F(AnalyticsFixture, placeholderOrEmptyKeyQueuesSchedulesAndSendsNothing) {
    for (const std::string key : {"REPLACE-ME", "REPLACE_WITH_THE_KEY", ""}) {
        auto analytics = make(key);
        analytics->start();
        analytics->trackEvent("app_paused", {{"n", std::int64_t{1}}});
        EXPECT_EQ(analytics->queuedCount(), 0u) << key;
        EXPECT_EQ(mainQueue.activeTimerCount(), 0u) << key;
        analytics->flush();
        analytics->appWillTerminate();
        // Three periods of the minute timer, in case one had been scheduled despite the key.
        mainQueue.advance(180);
    }
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(AnalyticsFixture, batchMatchesTheWireFormat) {
    auto analytics = make();
    analytics->start();
    analytics->trackEvent("focus_sized", {{"display_class", std::string("ultrawide")}});
    analytics->trackEvent("session_ended", {{"count", std::int64_t{3}}, {"ratio", 0.5}, {"flag", true}});
    analytics->flush();

    const auto requests = http.requests();
    // The three events, app_started from start() and the two tracked here, share one request.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://us.ingest.test/api/v0/events");
    EXPECT_EQ(r.timeoutSeconds, 10.0);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(r.headers, (Headers{{"Content-Type", "application/json"}, {"App-Key", "A-US-0123456789"}}));
    EXPECT_EQ(r.body.find('\n'), std::string::npos) << "compact form";

    const json batch = body(r);
    ASSERT_TRUE(batch.is_array());
    ASSERT_EQ(batch.size(), 3u);
    const json systemProps = {{"isDebug", false},
                              {"locale", "de_DE"},
                              {"osName", "Linux"},
                              {"osVersion", "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)"},
                              {"appVersion", "1.4.2"},
                              {"appBuildNumber", ""},
                              {"sdkVersion", "ostrel-linux@0.3.11"},
                              {"deviceModel", "ThinkPad X1"}};
    // The id ends in random digits, so it is read from the first event and then expected in all
    // the others.
    const std::string session = batch[0]["sessionId"];
    // Comparing the whole object also fails on an extra member, such as an empty props. The
    // timestamp is 1700000000.7 cut to whole seconds.
    EXPECT_EQ(batch[0], (json{{"timestamp", "2023-11-14T22:13:20Z"},
                              {"sessionId", session},
                              {"eventName", "app_started"},
                              {"systemProps", systemProps}}))
        << "no props member without properties";
    EXPECT_EQ(batch[1]["props"], (json{{"display_class", "ultrawide"}}));
    const auto& props = batch[2]["props"];
    // The types are checked apart from the values because nlohmann::json compares numbers by
    // value: 3.0 would equal 3 as well.
    EXPECT_TRUE(props["count"].is_number_integer());
    EXPECT_EQ(props["count"], 3);
    EXPECT_TRUE(props["ratio"].is_number_float());
    EXPECT_EQ(props["ratio"], 0.5);
    EXPECT_TRUE(props["flag"].is_boolean()) << "a Boolean is true/false, never 1/0";
    EXPECT_EQ(props["flag"], true);
    for (const auto& e : batch) EXPECT_EQ(e["sessionId"], session);
    EXPECT_EQ(analytics->queuedCount(), 0u);
}

// The identifier ending in .dev marks a debug build; the plain one and a missing one both count as
// release. The bundle is set before make(), so each round's object sees its own value.
TEST_F(AnalyticsFixture, debugBuildsAreMarkedByTheirIdentifier) {
    for (const auto& [bundle, debug] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {"com.kelvane.ostrel.dev", true}, {"com.kelvane.ostrel", false}, {std::nullopt, false}}) {
        system.bundle = bundle;
        auto analytics = make();
        analytics->trackEvent("x");
        analytics->flush();
        // Requests pile up across the rounds, so the newest is the one just flushed. Its first
        // event is "x", since start() was not called.
        EXPECT_EQ(body(http.requests().back())[0]["systemProps"]["isDebug"], debug)
            << bundle.value_or("none");
    }
}

// The region is the middle part of the key and must be exactly US or EU. An unknown region, lower
// case, a missing third part or an extra fourth part each leave no host, and the batch is dropped
// rather than kept for a later try.
TEST_F(AnalyticsFixture, keyRegionChoosesTheHostOrDropsTheBatch) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"A-US-0123456789", "https://us.ingest.test/api/v0/events"},
        {"A-EU-0123456789", "https://eu.ingest.test/api/v0/events"},
        {"A-DE-0123456789", std::nullopt},
        {"A-us-0123456789", std::nullopt},
        {"A-US", std::nullopt},
        {"A-US-01234-56789", std::nullopt},
    };
    for (const auto& [key, url] : cases) {
        auto analytics = make(key);
        // Earlier cases have left their requests in the recorder, so each case looks at the
        // growth: one more request with a host, none without.
        const auto before = http.requests().size();
        analytics->trackEvent("app_paused");
        analytics->flush();
        EXPECT_EQ(analytics->queuedCount(), 0u) << key << ": the batch is gone either way";
        const auto requests = http.requests();
        if (url) {
            ASSERT_EQ(requests.size(), before + 1) << key;
            EXPECT_EQ(requests.back().url, *url);
        } else {
            EXPECT_EQ(requests.size(), before) << key;
        }
    }
}

TEST_F(AnalyticsFixture, sessionRenewsOnlyAfterMoreThanAnHourOfSilence) {
    auto analytics = make();
    // Flushing after every event leaves the queue empty, so element 0 of the newest request is the
    // event just tracked.
    auto sessionOf = [&](const std::string& name) {
        analytics->trackEvent(name);
        analytics->flush();
        return body(http.requests().back())[0]["sessionId"].get<std::string>();
    };
    const auto first = sessionOf("a");
    // The event after 3599 seconds keeps the session; the next one, 3601 seconds later, starts a
    // new one. That is 7200 seconds after the start, so the new id begins with 1700000000 + 7200 =
    // 1700007200.
    clock.advance(3599);
    EXPECT_EQ(sessionOf("b"), first);
    clock.advance(3601);
    const auto renewed = sessionOf("c");
    EXPECT_NE(renewed, first);
    clock.advance(10);
    EXPECT_EQ(sessionOf("d"), renewed);
    EXPECT_EQ(renewed.rfind("1700007200", 0), 0u)
        << "whole Unix seconds of the renewing event, then eight digits";
    // Ten digits of seconds and eight random ones.
    EXPECT_EQ(renewed.size(), 18u);
}

// The random part is padded with zeros to eight digits, so 42 becomes 00000042; the seconds are
// not padded, so 1 and 0 give 1 followed by eight zeros.
TEST(AnalyticsSessionId, isUnixSecondsFollowedByEightRandomDigits) {
    EXPECT_EQ(Analytics::sessionIdentifier(1700000000, 42), "170000000000000042");
    EXPECT_EQ(Analytics::sessionIdentifier(1700000000, 99999999), "170000000099999999");
    EXPECT_EQ(Analytics::sessionIdentifier(1, 0), "100000000");
}

TEST(AnalyticsTimestamp, isUtcWholeSeconds) {
    EXPECT_EQ(Analytics::isoTimestamp(0), "1970-01-01T00:00:00Z");
    // The fraction is cut, not rounded: .999 stays in second 25.
    EXPECT_EQ(Analytics::isoTimestamp(1797500545.999), "2026-12-17T09:42:25Z");
}

// The first send comes at second 60 and carries app_started. The tick at 120 finds nothing queued,
// and the one at 180 sends the event tracked in between.
TEST_F(AnalyticsFixture, minuteTimerSendsWhatIsQueuedAndNothingWhenEmpty) {
    auto analytics = make();
    analytics->start();
    mainQueue.advance(59);
    EXPECT_TRUE(http.requests().empty());
    mainQueue.advance(1);
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(body(http.requests()[0])[0]["eventName"], "app_started");
    mainQueue.advance(60);
    EXPECT_EQ(http.requests().size(), 1u) << "an empty queue makes no request";
    analytics->trackEvent("maximize_all_now");
    mainQueue.advance(60);
    ASSERT_EQ(http.requests().size(), 2u);
    analytics.reset();
    // The queue outlives the object here, so ten more minutes would fire a timer that was left
    // behind.
    mainQueue.advance(600);
    EXPECT_EQ(http.requests().size(), 2u) << "the timer ends with the object";
}

// Neither flush() nor the timer runs here, so the request can only come from appWillTerminate(),
// and it must have been handed to the HTTP client by the time that returns.
TEST_F(AnalyticsFixture, terminationSendsTheRest) {
    auto analytics = make();
    analytics->trackEvent("session_ended",
                          {{"windows_maximized", std::int64_t{12}}, {"cannot_fill", std::int64_t{2}}});
    analytics->appWillTerminate();
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(body(http.requests()[0])[0]["props"], (json{{"windows_maximized", 12}, {"cannot_fill", 2}}));
}

// How the events are split into batches depends on thread timing, so only the sum is fixed: 4
// threads times 250 events. A lost or doubled event changes it.
TEST_F(AnalyticsFixture, eventsFromManyThreadsAllArrive) {
    auto analytics = make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                analytics->trackEvent("e", {{"t", std::int64_t{t}}});
                // Flushes at 0, 50, 100, 150 and 200, so each thread takes batches out while the
                // others are still adding.
                if (i % 50 == 0) analytics->flush();
            }
        });
    }
    for (auto& th : threads) th.join();
    // Sends what was tracked after the last flush inside the threads; it must follow the joins.
    analytics->flush();
    std::size_t total = 0;
    for (const auto& r : http.requests()) total += body(r).size();
    EXPECT_EQ(total, 1000u);
}

// Over a real socket: what a server of our own receives, and that a server which never answers
// holds up neither flush() nor the batches after it.
TEST(AnalyticsOverHttp, serverReceivesTheBatchExactly) {
    test::LoopbackHttpServer server;
    ManualClock clock{1000.0, 1'797'500'545.0};
    ManualQueue mainQueue{clock};
    FakeSystemInfo system;
    CurlHttpClient http(CurlHttpClient::Options{.allowPlainHttpToLoopback = true});
    // The EU key must pick the second address, where the server listens. The first uses the
    // reserved .invalid domain, which does not resolve, so choosing it would leave the server
    // without a request.
    AnalyticsConfig config{"A-EU-0123456789", "https://unused.invalid", server.baseAddress(),
                           "ostrel-linux@0.3.11"};
    Analytics analytics(config, http, system, clock, mainQueue);

    analytics.start();
    analytics.trackEvent("focus_sized", {{"display_class", std::string("largeExternal")}});
    analytics.flush();
    // The transfer may still be under way when flush() returns, so the test waits before it reads
    // the request.
    ASSERT_TRUE(server.waitForRequests(1));
    auto r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v0/events");
    EXPECT_EQ(r.headers["content-type"], "application/json");
    EXPECT_EQ(r.headers["app-key"], "A-EU-0123456789");
    const auto batch = json::parse(r.body);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["eventName"], "app_started");
    EXPECT_EQ(batch[0]["timestamp"], "2026-12-17T09:42:25Z");
    EXPECT_FALSE(batch[0].contains("props"));
    EXPECT_EQ(batch[1]["props"], (json{{"display_class", "largeExternal"}}));
    EXPECT_EQ(batch[1]["systemProps"]["osName"], "Linux");
}

TEST(AnalyticsOverHttp, stalledServerNeverBlocksTheCaller) {
    test::LoopbackHttpServer server(test::LoopbackHttpServer::Mode::stall);
    ManualClock clock;
    ManualQueue mainQueue{clock};
    FakeSystemInfo system;
    // Both transfers are still unanswered when the client is destroyed, so a short grace period
    // keeps the end of the test quick.
    CurlHttpClient http(
        CurlHttpClient::Options{.allowPlainHttpToLoopback = true, .shutdownGraceSeconds = 0.1});
    AnalyticsConfig config{"A-US-0123456789", server.baseAddress(), "", "x@0.3.11"};
    Analytics analytics(config, http, system, clock, mainQueue);

    analytics.trackEvent("first");
    analytics.flush();  // returns although the server will never answer
    ASSERT_TRUE(server.waitForRequests(1));
    analytics.trackEvent("second");
    analytics.flush();
    ASSERT_TRUE(server.waitForRequests(2)) << "a stalled batch does not hold back the next one";
    // The second batch starts with its own event: the unanswered first one was not put back into
    // the queue.
    EXPECT_EQ(json::parse(server.requests()[1].body)[0]["eventName"], "second");
}

}  // namespace
