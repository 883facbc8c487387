// The frame writer: one pass's frame writes, carried out a round at a time. Every window that
// needs a write in a round is written in one batch (WindowAccess::applyFrames), so windows that
// answer slowly or never wait side by side; a window that comes out larger than its target is
// asked for less, and one the manager put elsewhere is asked once more for the target's origin.
// What each write achieved is reported as an outcome, in the order the writes were asked for.
// Engine queue only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/Rect.h"
#include "platform/WindowAccess.h"

namespace ostrel {

struct EngineTuning;

// How a window took the frame written to it.
enum class FrameOutcome {
    held,     // it stands at the target's origin covering nearly all of the target
    refused,  // it stayed smaller, or elsewhere than the target's origin
    gone,     // its frame could not be read after the write: closed, or no longer answering
};

class FrameWriter {
public:
    struct Request {
        Element window;
        Rect target;
        Size writeSize;                       // the target's size, or the remembered best fit for it
        bool correctsOvershoot = true;        // false for a custom placement: written as it is
        std::optional<Size> resizeIncrement;  // as the window reported it before the write
    };
    struct Result {
        FrameOutcome outcome = FrameOutcome::gone;
        Rect achieved;
        Size written;   // the size last asked for
        int iters = 0;  // readings after the first one
        // It sized itself in cells: it carries resize increments larger than one and came out
        // short of the size written by less than one increment (plus the frame's border).
        bool sizedInCells = false;
    };
    using Done = std::function<void(const Result&)>;

    explicit FrameWriter(const EngineTuning& tuning);

    void add(const Request& request, Done done);
    bool empty() const { return applies.empty(); }
    // Whether a write to the window is in this batch and not yet reported.
    bool writes(const Element& window) const;
    // Carries out one round of writes; false when no window needed one (the writes are done).
    bool writeRound();
    // Reports every result, in the order the writes were asked for, and empties the batch.
    // Call once writeRound() returned false.
    void finish();
    // Every round, then the results.
    void runToEnd();
    // Forgets the batch without reporting anything.
    void abandon() { applies.clear(); }

private:
    enum class Step { firstWrite, correction, elsewhere, judge, dropped };
    struct Apply {
        Request request;
        Done done;
        Point origin;
        double writeW = 0;
        double writeH = 0;
        int iters = 0;
        Rect achieved;
        Step step = Step::firstWrite;
    };
    // What follows a reading of the window's frame (absent: it could not be read).
    void advance(Apply& apply, const std::optional<Rect>& readBack);
    // The step after the correction passes: ask once more for the origin, or judge.
    void afterCorrections(Apply& apply) const;
    bool landedElsewhere(const Apply& apply) const;
    bool sizedInCells(const Apply& apply) const;

    const EngineTuning& tuning;
    std::vector<Apply> applies;
};

}  // namespace ostrel
