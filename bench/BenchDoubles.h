// Quiet stand-ins for the collaborators a benchmarked engine needs but whose cost is not
// measured: a log that only counts, an event tracker that drops, empty settings, a temporary
// folder for the placement store.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "diagnostics/DiagnosticLog.h"
#include "diagnostics/EventTracker.h"
#include "platform/UserDefaults.h"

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

class BenchTempDir {
public:
    BenchTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~BenchTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    BenchTempDir(const BenchTempDir&) = delete;
    BenchTempDir& operator=(const BenchTempDir&) = delete;
    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

}  // namespace ostrel
