// Placement recall: where the user put a window before, kept in the placement store under a key
// of the display configuration, the application and (when it has several windows) the title.
// Engine queue only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Rect.h"
#include "geometry/ScreenCache.h"
#include "placement/PlacementRecord.h"

namespace ostrel {

class PlacementStore;
class DiagnosticLog;
class Clock;

class PlacementRecall {
public:
    // What names a window in the store. `earlierBid`: the identifier an earlier release gave its
    // application, whose records are still found.
    struct WindowName {
        const std::string& bid;
        const std::optional<std::string>& earlierBid;
        std::int64_t windowCount;
        const std::string& title;
    };

    PlacementRecall(ScreenCache& screens, PlacementStore& placements, DiagnosticLog& diag, Clock& clock);

    // "<signature>|<bid>|<normalised title>", or nothing without a bid or a display signature.
    std::optional<std::string> key(const std::string& bid, std::int64_t windowCount,
                                   const std::string& title);
    // The window's stored record. Where nothing is stored under its bid, a record stored under
    // its earlier identifier is taken, and moved to the bid so that it is found there from now
    // on; it leaves its old key only once it is safely under the new one.
    std::optional<PlacementRecord> storedRecord(const WindowName& window);
    // A remembered custom placement for the current displays (neither top-centre nor maximized).
    std::optional<Rect> restoredPlacement(const WindowName& window);
    // A remembered centred size for the current displays.
    std::optional<Size> restoredTopCenterSize(const WindowName& window);
    // Removes the window's records, under its bid and its earlier identifier.
    void forget(const WindowName& window);
    // Stores `frame` as the window's custom placement on the display that holds it.
    void rememberCustom(const WindowName& window, const Rect& frame);
    // Stores the size of `frame` as the window's centred size on the display that holds it.
    void rememberTopCenterSize(const WindowName& window, const Rect& frame);

private:
    void put(const std::string& storeKey, const ScreenCache::OwningDisplay& display, const Rect& frame,
             bool topCenter);

    ScreenCache& screens;
    PlacementStore& placements;
    DiagnosticLog& diag;
    Clock& clock;
};

}  // namespace ostrel
