// Usage events, queued and posted in batches.
#include "diagnostics/Analytics.h"

#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

namespace ostrel {

namespace {

// Collects usage events in memory and posts them as one JSON batch per flush. An event gets the
// time, the current session and the system's properties before it joins the queue; a flush takes
// the whole queue, picks the host from the key's region, encodes the events and hands over the
// request. One lock guards the session, the random generator and the queue. While analytics is
// disabled nothing is queued, so a flush returns at once.
bool beginsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap around for a string shorter
    // than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> splitAtDash(const std::string& s) {
    // Starting with one empty part makes the count always one more than the dashes: "" gives one
    // part, "A--1" gives three with an empty middle.
    std::vector<std::string> parts(1);
    for (const char c : s) {
        if (c == '-') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

nlohmann::json propValue(const EventPropValue& value) {
    return std::visit([](const auto& v) { return nlohmann::json(v); }, value);
}

}  // namespace

// The enabled flag reads the member, as the parameter has been moved from by then; this needs
// config declared before enabled.
Analytics::Analytics(AnalyticsConfig config, HttpClient& http, SystemInfo& system, Clock& clock,
                     SerialQueue& mainQueue)
    : config(std::move(config)),
      enabled(!this->config.appKey.empty() && !beginsWith(this->config.appKey, "REPLACE")),
      http(http),
      system(system),
      clock(clock),
      mainQueue(mainQueue),
      _random(std::random_device{}()) {
    std::lock_guard guard(lock);
    _lastTouched = clock.wallClock();
    _sessionId = newSessionIdLocked(_lastTouched);
}

Analytics::~Analytics() = default;

std::string Analytics::sessionIdentifier(std::int64_t unixSeconds, std::uint32_t randomPart) {
    // The remainder keeps the random part within eight digits, so it cannot carry into the
    // seconds: 1700000000 and 42 give 170000000000000042.
    const auto id = static_cast<unsigned long long>(unixSeconds) * 100000000ULL + (randomPart % 100000000U);
    return std::to_string(id);
}

// Call with the lock held: drawing a number changes the generator, which all threads share.
std::string Analytics::newSessionIdLocked(double now) {
    std::uniform_int_distribution<std::uint32_t> digits(0, 99999999);
    return sessionIdentifier(static_cast<std::int64_t>(std::floor(now)), digits(_random));
}

std::string Analytics::isoTimestamp(double wallSeconds) {
    // Floor, not truncation, so that times before 1970 round down too: -0.5 becomes
    // 1969-12-31T23:59:59Z.
    const std::time_t whole = static_cast<std::time_t>(std::floor(wallSeconds));
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void Analytics::start() {
    if (!enabled) return;
    trackEvent("app_started");
    std::weak_ptr<char> alive = lifeToken;
    flushTimer = mainQueue.repeating(60.0, 60.0, [this, alive] {
        if (alive.lock()) flush();
    });
}

Analytics::SystemProps Analytics::systemProps() {
    SystemProps p;
    const auto bundle = system.bundleIdentifier();
    // A missing bundle identifier counts as not debug.
    p.isDebug = bundle && endsWith(*bundle, ".dev");
    p.locale = system.localeIdentifier();
    p.osName = system.osName();
    p.osVersion = system.osVersionString();
    p.appVersion = system.shortVersionString().value_or("");
    p.appBuildNumber = system.bundleVersion().value_or("");
    p.sdkVersion = config.sdkVersion;
    p.deviceModel = system.hardwareModel();
    return p;
}

void Analytics::trackEvent(const std::string& name, const EventProps& props) {
    if (!enabled) return;
    const double now = clock.wallClock();
    std::string session;
    {
        std::lock_guard guard(lock);
        // The hour runs from the latest event, not from the session's start: after one at 1000 s,
        // an event at 4600 s keeps the session and one at 4601 s opens a new one.
        if (now - _lastTouched > 3600.0) _sessionId = newSessionIdLocked(now);
        _lastTouched = now;
        session = _sessionId;
    }
    Event event;
    event.timestamp = now;
    event.sessionId = std::move(session);
    event.eventName = name;
    // Read between the two locked sections, so these queries do not hold up other threads;
    // concurrent events may therefore queue out of timestamp order.
    event.systemProps = systemProps();
    if (!props.empty()) event.props = props;
    std::lock_guard guard(lock);
    _queue.push_back(std::move(event));
}

std::size_t Analytics::queuedCount() {
    std::lock_guard guard(lock);
    return _queue.size();
}

std::optional<std::string> Analytics::ingestionURL(const AnalyticsConfig& config) {
    const auto parts = splitAtDash(config.appKey);
    if (parts.size() != 3) return std::nullopt;
    if (parts[1] == "US") return config.usHost + "/api/v0/events";
    if (parts[1] == "EU") return config.euHost + "/api/v0/events";
    return std::nullopt;
}

std::optional<std::string> Analytics::encodeBatch(const std::vector<Event>& batch) {
    try {
        auto array = nlohmann::json::array();
        for (const auto& e : batch) {
            const auto& s = e.systemProps;
            nlohmann::json object = {
                {"timestamp", isoTimestamp(e.timestamp)},
                {"sessionId", e.sessionId},
                {"eventName", e.eventName},
                {"systemProps",
                 {{"isDebug", s.isDebug},
                  {"locale", s.locale},
                  {"osName", s.osName},
                  {"osVersion", s.osVersion},
                  {"appVersion", s.appVersion},
                  {"appBuildNumber", s.appBuildNumber},
                  {"sdkVersion", s.sdkVersion},
                  {"deviceModel", s.deviceModel}}},
            };
            if (e.props) {
                auto props = nlohmann::json::object();
                for (const auto& [key, value] : *e.props) props[key] = propValue(value);
                object["props"] = std::move(props);
            }
            array.push_back(std::move(object));
        }
        // Throws when a string is not valid UTF-8, so one bad string costs the whole batch.
        return array.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void Analytics::flush() {
    std::vector<Event> batch;
    {
        std::lock_guard guard(lock);
        if (_queue.empty()) return;
        // Swapping leaves an empty queue and lets encoding run unlocked; events tracked meanwhile
        // wait for the next flush. Nothing is put back, so the early returns below discard the
        // batch, as with a key whose region is unknown.
        batch.swap(_queue);
    }
    const auto url = ingestionURL(config);
    if (!url) return;
    auto body = encodeBatch(batch);
    if (!body) return;
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"Content-Type", "application/json"}, {"App-Key", config.appKey}};
    request.body = std::move(*body);
    request.timeoutSeconds = 10.0;
    // The client sends on its own thread; the answer, whatever it is, ends the batch.
    http.send(std::move(request));
}

}  // namespace ostrel
