// Quiet stand-ins for the collaborators a benchmarked engine needs but whose cost is not
// measured: a log that only counts, an event tracker that drops, empty settings. The placement
// store's temporary folder is the tests' own TempDir.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/DiagnosticLog.h"
#include "diagnostics/EventTracker.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"

namespace ostrel {

class CountingLog : public DiagnosticLog {
public:
    void log(std::string) override { ++lines; }
    void reset() override {}
    std::uint64_t lines = 0;
};

class NullTracker : public EventTracker {
public:
    void trackEvent(const std::string&, const EventProps&) override {}
};

class EmptyDefaults : public UserDefaults {
public:
    std::optional<DefaultsValue> object(std::string_view) override { return std::nullopt; }
    void set(std::string_view, DefaultsValue) override {}
};

// The three for an engine world (tests/engine/EngineWorld.h).
struct QuietStandIns {
    using Defaults = EmptyDefaults;
    using Log = CountingLog;
    using Tracker = NullTracker;
};

}  // namespace ostrel
