// The values a remembered window placement is made of: the frame relative to a display's
// visible frame, one record per placement key, and the whole placement document.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace ostrel {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the origin of `updatedAt`. Stored files
// count from 2001, so a wall-clock time in Unix seconds is converted before it goes into a record.
inline constexpr double referenceDateUnixSeconds = 978307200.0;

inline double secondsSinceReferenceDate(double unixSeconds) { return unixSeconds - referenceDateUnixSeconds; }

// A window frame as fractions of a visible frame: left and top offsets, width and height. Nothing
// limits the values; a window sticking out over an edge gives a negative offset or a sum above 1.
struct RelFrame {
    double fx = 0;
    double fy = 0;
    double fw = 0;
    double fh = 0;
    friend bool operator==(const RelFrame&, const RelFrame&) = default;
};

struct PlacementRecord {
    PlacementRecord() = default;
    // Memberwise, in field order; the flags may be left out and are then absent.
    PlacementRecord(std::string displayUUID, RelFrame rel, double updatedAt,
                    std::optional<bool> topCenter = std::nullopt,
                    std::optional<bool> maximized = std::nullopt)
        : displayUUID(std::move(displayUUID)),
          rel(rel),
          updatedAt(updatedAt),
          topCenter(topCenter),
          maximized(maximized) {}

    std::string displayUUID;  // the display whose visible frame `rel` refers to
    RelFrame rel;
    double updatedAt = 0;           // seconds since 2001-01-01 00:00:00 UTC; oldest is evicted first
    std::optional<bool> topCenter;  // recorded for a window in top-centre placement
    std::optional<bool> maximized;  // a placement of a maximized window; never restored as a user one
    friend bool operator==(const PlacementRecord&, const PlacementRecord&) = default;
};

// The whole placement document, records keyed by placement key.
struct PlacementFileV1 {
    std::int64_t version = 1;
    std::map<std::string, PlacementRecord> records;
    friend bool operator==(const PlacementFileV1&, const PlacementFileV1&) = default;
};

}  // namespace ostrel
