// How a simulated window answers what is asked of it, as functions of its description: the
// size it takes, where a position write lands, fighting back, disappearing after a number of
// calls, what a write to a window that never answers costs, and what each attribute reads.
// Nothing here locks or counts; the world applies these under its lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "platform/WindowAccess.h"
#include "platform/sim/SimDescriptions.h"

namespace ostrel {

inline constexpr std::string_view kSimPosition = "AXPosition";
inline constexpr std::string_view kSimSize = "AXSize";

// Values a test stored for attributes, each either a value or a failure, replacing the
// element's own answer until cleared.
class SimOverrides {
public:
    bool empty() const { return entries.empty(); }
    // The stored answer: nothing when none is stored, else the value or the failure.
    const std::optional<AttributeValue>* find(std::string_view attribute) const;
    void put(std::string attribute, std::optional<AttributeValue> value);
    void clear(std::string_view attribute);

private:
    std::vector<std::pair<std::string, std::optional<AttributeValue>>> entries;
};

// One direction of a cell-sized window: base + n × increment, the largest that fits the request
// (never below base). An increment of 0 or less leaves the direction free.
double cellFit(double requested, double base, double increment);

// The size a window takes when this size is written: refusesResize, min/max clamp, cell
// rounding, overshoot, in that order. Negative requests count as zero.
Size sizeTaken(const SimWindow& window, Size requested);

// Where a window's origin lands when this position is written: off by landsOff while the
// window still lands off (every write, or the remaining landsOffForWrites, which it counts down).
Point positionTaken(SimWindow& window, Point requested);

// A fighting window's own frame and when it is due to move back there.
struct SimFight {
    Rect home;
    std::optional<double> revertAt;
};

// After a write the window took: a fighting window moves back at once (fightsAfter 0) or is due
// to at now + fightsAfter. Others are left as they are.
void fightBack(SimWindow& window, SimFight& fight, double now);
// Moves the window back to its own frame when a move back is due by now.
void settleFight(Rect& frame, SimFight& fight, double now);

// Counts one call against a window that disappears after a number of calls. False when it had
// none left: it is gone from this call on. A window with no such count answers every call.
bool answersCall(std::optional<int>& callsLeft);

// The seconds a write to this window spends waiting for an answer under the given request
// timeout: nothing for a window that answers, the whole timeout for one that never does.
double writeWait(const SimWindow& window, float timeout);
// The waiting a batch of writes under way together costs: its longest single wait.
double batchWait(const std::vector<double>& waits);

// What the window itself answers for an attribute (position with its report offset, role,
// subrole, flags, title, resize increment), or nothing when the read fails.
std::optional<AttributeValue> ownAnswer(const SimWindow& window, std::string_view attribute);
// The stored answer where there is one, else the window's own.
std::optional<AttributeValue> answerOf(const SimWindow& window, const SimOverrides& overrides,
                                       std::string_view attribute);
// The window's facts read at once from what it answers: the same facts the attribute-by-
// attribute composition gives, stored answers included. Nothing when neither role nor
// position can be read.
std::optional<WindowFacts> factsOf(const SimWindow& window, const SimOverrides& overrides);

}  // namespace ostrel
