// The program's model of the attached displays: filled from the platform at refresh, then
// answering every display question in accessibility space without touching the platform.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "geometry/DisplayClass.h"
#include "platform/DisplayProvider.h"

namespace ostrel {

class ScreenCache {
public:
    struct OwningDisplay {
        std::string uuid;
        Rect vfAX;
    };

    explicit ScreenCache(DisplayProvider& provider);

    // Rebuilds the display list and axisY from the platform and replaces them in one step.
    void refresh();

    // The non-empty display uuids, sorted, joined with "+"; empty without any.
    std::string configSignature();
    // The display with the largest intersection (earlier wins ties, the first when none meets);
    // nothing when that display has no uuid.
    std::optional<OwningDisplay> owningDisplayAX(const Rect& forAXFrame);
    std::optional<DisplayClass> owningClassAX(const Rect& forAXFrame);
    // The class of every display, in display order.
    std::vector<DisplayClass> displayClasses();
    std::optional<Rect> visibleFrameAX(const std::string& uuid);
    // The whole visible frame of the owning display.
    std::optional<Rect> maximizeTargetAX(const Rect& forAXFrame);
    // Centred horizontally in the owning display's visible frame, topInset below its top edge.
    std::optional<Rect> smartPlaceTargetAX(const Rect& f, bool sizeFixed, double topInset = 12,
                                           double fillW = 0.62, double fillH = 0.8);
    // True when at least minCoverage of the frame's area lies on displays.
    bool isOnScreenAX(const Rect& f, double minCoverage = 0.7);

private:
    struct Display {
        Rect frame;         // display space
        Rect visibleFrame;  // display space
        std::string uuid;
        DisplayClass displayClass = DisplayClass::builtInSmall;
    };
    // Never changed once published: refresh builds a new one, queries share the current one.
    struct Snapshot {
        std::vector<Display> displays;
        double axisY = 0;
    };

    std::shared_ptr<const Snapshot> snapshot();
    static const Display* owning(const Snapshot& s, const Rect& axFrame);

    DisplayProvider& provider;
    std::mutex lock;
    std::shared_ptr<const Snapshot> current;
};

}  // namespace ostrel
