// A diagnostic log that keeps its lines in memory for tests to inspect.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/DiagnosticLog.h"

namespace ostrel {

class RecordingLog : public DiagnosticLog {
public:
    void log(std::string message) override;
    // Forgets the lines, as the real log empties its file; counted in resetCount().
    void reset() override;

    std::vector<std::string> lines() const;
    // Lines that contain `fragment` anywhere.
    std::vector<std::string> linesContaining(std::string_view fragment) const;
    bool contains(std::string_view fragment) const;
    std::size_t count(std::string_view fragment) const;
    // Lines whose beginning is `prefix`.
    std::vector<std::string> linesStartingWith(std::string_view prefix) const;
    std::size_t resetCount() const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<std::string> _lines;
    std::size_t _resets = 0;
};

}  // namespace ostrel
