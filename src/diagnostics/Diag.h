// The diagnostic log file: one line per call, appended in call order on a serial queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/DiagnosticLog.h"
#include "platform/SerialQueue.h"

namespace ostrel {

class Diag : public DiagnosticLog {
public:
    // The file the program keeps; tests hand in a path of their own.
    static constexpr const char* productionPath = "/tmp/ostrel-diag.log";
    // The name of the log in a folder of the user's own, used when productionPath is not ours.
    static constexpr const char* ownFileName = "ostrel-diag.log";
    // Past this size the file starts over, with a first line that says so.
    static constexpr std::uintmax_t defaultMaxBytes = 4 * 1024 * 1024;

    // `queue` serialises every write; it must outlive the lines still queued on it.
    Diag(std::filesystem::path path, SerialQueue& queue, std::uintmax_t maxBytes = defaultMaxBytes);

    // Why the log cannot be kept at `path` (another account's file, a link, something other than
    // a file with one name), or nothing when it can; creates the file when it is missing.
    static std::optional<std::string> refusal(const std::filesystem::path& path);

    // Queues the message followed by a line feed and returns at once.
    void log(std::string message) override;
    // Waits on the queue until every earlier line is written, then empties the file in place.
    // Must not be called from a task of the queue.
    void reset() override;

    const std::filesystem::path& path() const { return *filePath; }

private:
    // Shared with the queued tasks, so that a line still queued when the Diag goes away is
    // written to the right file.
    std::shared_ptr<const std::filesystem::path> filePath;
    SerialQueue& queue;
    std::uintmax_t maxBytes;
};

}  // namespace ostrel
