// The remembered window placements: an in-memory map loaded once from the placement file and
// written back, debounced, a short while after every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "diagnostics/DiagnosticLog.h"
#include "placement/PlacementRecord.h"
#include "platform/SerialQueue.h"

namespace ostrel {

// Every operation but the pure conversions runs synchronously on `queue`, which is the store's
// lock; none may be called from a task already running on it. File-system failures never stop
// the store: it keeps answering from memory, and says in the log why nothing reaches the disk.
class PlacementStore {
public:
    static constexpr std::size_t maxRecords = 512;
    // The most a key may take in the file, counting each character as written there (a control
    // character takes six bytes). Longer keys are cut, so that a full store always fits in what
    // the next start reads back.
    static constexpr std::size_t maxKeyBytes = 1024;
    // The most a display identifier may take; a record with a longer one is not stored.
    static constexpr std::size_t maxDisplayIDBytes = 256;
    static constexpr std::int64_t schemaVersion = 1;
    static constexpr double flushDelay = 2.0;  // seconds from the first change to the write

    static constexpr const char* fileName = "placements.json";
    static constexpr const char* tempFileName = "placements.tmp";
    static constexpr const char* corruptFileName = "placements.corrupt.json";

    // `directory` is the folder holding the placement files; it is created when first needed.
    // `problems` hears, one line each, why the file could not be read or written.
    PlacementStore(std::filesystem::path directory, SerialQueue& queue, DiagnosticLog& problems);
    // Without anyone to tell of problems.
    PlacementStore(std::filesystem::path directory, SerialQueue& queue);
    ~PlacementStore();
    PlacementStore(const PlacementStore&) = delete;
    PlacementStore& operator=(const PlacementStore&) = delete;

    // The first call reads the placement file; one that cannot be read or is not a placement
    // document is moved aside to the corrupt name and the store starts empty. When even that
    // fails, the file is left as it is and never written over: changes then stay in memory.
    // Later calls do nothing.
    void loadIfNeeded();
    std::optional<PlacementRecord> get(const std::string& key);
    // Stores or replaces the record, then evicts the oldest records beyond maxRecords. A record
    // that could never be written (a non-finite number, text that is not UTF-8, a display
    // identifier beyond maxDisplayIDBytes) is not stored. Every key operation uses storedKey.
    void put(const std::string& key, PlacementRecord record);
    void remove(const std::string& key);
    void removeAll();
    // Removes every record whose key begins with the signature followed by "|".
    void removeConfig(const std::string& signature);
    // What follows "<signature>|" in every key that begins with it, in key order.
    std::vector<std::string> keysUnder(const std::string& signature);
    // Writes at once when there are unwritten changes.
    void flushNow();
    std::size_t count();

    // The key as it is stored: cut, at a character boundary, to at most maxKeyBytes as written.
    static std::string storedKey(const std::string& key);

    // A frame as fractions of a visible frame; nothing when the visible frame is empty or the
    // result would not be finite.
    static std::optional<RelFrame> relative(const Rect& of, const Rect& in);
    // A stored fraction back to a frame, shrunk and pushed inside the visible frame.
    static Rect absolute(const RelFrame& rel, const Rect& in);

private:
    void loadLocked();
    void scheduleFlushLocked();
    void writeLocked();
    void noteWriteOutcomeLocked(const std::string& error);

    std::filesystem::path directory;
    SerialQueue& queue;
    DiagnosticLog* problems;
    std::map<std::string, PlacementRecord> records;
    bool loaded = false;
    bool dirty = false;         // the map differs from what was last written successfully
    bool flushPending = false;  // a delayed write is scheduled and has not run yet
    std::unique_ptr<TimerHandle> flushTimer;
    // Why nothing may be written: the file found at start could not be read nor moved aside.
    std::string writesHeldBecause;
    std::string lastWriteError;  // of the last write, empty after a successful one
};

}  // namespace ostrel
