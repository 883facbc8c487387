// Usage events: queued in memory with a session and the system's properties, and posted in
// batches once a minute and at termination. Best effort: a batch that fails is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/EventTracker.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/SerialQueue.h"
#include "platform/SystemInfo.h"

namespace ostrel {

// Settings of the product build.
struct AnalyticsConfig {
    // "<letter>-<region>-<ten digits>"; a key that is empty or begins with "REPLACE" (an
    // unconfigured build) turns analytics off entirely.
    std::string appKey;
    // Base addresses of the ingestion hosts, scheme and host only: "https://us.example.com".
    std::string usHost;
    std::string euHost;
    // The client identifier sent with every event: "<name>@<version>".
    std::string sdkVersion;
};

class Analytics : public EventTracker {
public:
    struct SystemProps {
        bool isDebug = false;
        std::string locale;
        std::string osName;
        std::string osVersion;
        std::string appVersion;
        std::string appBuildNumber;
        std::string sdkVersion;
        std::string deviceModel;
    };

    struct Event {
        double timestamp = 0;  // wall-clock seconds since 1970
        std::string sessionId;
        std::string eventName;
        SystemProps systemProps;
        std::optional<EventProps> props;  // absent when tracked without properties
    };

    // `mainQueue` carries the minute timer; `clock` gives the wall-clock time of events.
    Analytics(AnalyticsConfig config, HttpClient& http, SystemInfo& system, Clock& clock,
              SerialQueue& mainQueue);
    ~Analytics() override;
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    bool isEnabled() const { return enabled; }

    // Tracks "app_started" and starts the minute flush timer. Call once, on the main queue.
    // The caller connects appWillTerminate() to the application's will-terminate notification.
    void start();
    // Queues one event; any thread. Does no input or output.
    void trackEvent(const std::string& name, const EventProps& props = {}) override;
    // Hands everything queued to the HTTP client as one batch and returns at once; any thread.
    void flush();
    void appWillTerminate() { flush(); }

    // Events waiting for the next flush.
    std::size_t queuedCount();

    // The decimal digits of the whole Unix seconds followed by the random part as eight digits.
    static std::string sessionIdentifier(std::int64_t unixSeconds, std::uint32_t randomPart);
    // "2026-12-17T09:42:25Z": UTC, whole seconds.
    static std::string isoTimestamp(double wallSeconds);
    // The JSON array posted for a batch, compact; nothing when it cannot be encoded.
    static std::optional<std::string> encodeBatch(const std::vector<Event>& batch);
    // "<host of the key's region>/api/v0/events"; nothing for a key without exactly three
    // dash-separated parts or with a region other than US and EU.
    static std::optional<std::string> ingestionURL(const AnalyticsConfig& config);

private:
    std::string newSessionIdLocked(double now);
    SystemProps systemProps();

    const AnalyticsConfig config;
    const bool enabled;
    HttpClient& http;
    SystemInfo& system;
    Clock& clock;
    SerialQueue& mainQueue;

    std::mutex lock;
    std::string _sessionId;
    double _lastTouched = 0;
    std::vector<Event> _queue;
    std::mt19937_64 _random;

    std::unique_ptr<TimerHandle> flushTimer;
    // Closures on the main queue hold this weakly and do nothing once the object is gone.
    std::shared_ptr<char> lifeToken = std::make_shared<char>();
};

}  // namespace ostrel
