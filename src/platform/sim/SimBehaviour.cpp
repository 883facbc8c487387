// The behaviours of simulated windows, one function each.
#include "platform/sim/SimBehaviour.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Attributes are told apart by exact, case-sensitive comparison with these names, both here and in
// the stored overrides, so a differently spelled name reads as a failure.
constexpr std::string_view kRole = "AXRole";
constexpr std::string_view kSubrole = "AXSubrole";
constexpr std::string_view kTitle = "AXTitle";
constexpr std::string_view kMinimized = "AXMinimized";
constexpr std::string_view kFullScreen = "AXFullScreen";
constexpr std::string_view kResizeIncrement = "AXResizeIncrement";

// A failed read and a value of another type both come out as nothing, so an override holding, say,
// a string for the size acts like a size that can't be read.
template <typename T>
std::optional<T> typed(const std::optional<AttributeValue>& value) {
    if (!value) return std::nullopt;
    if (const T* v = std::get_if<T>(&*value)) return *v;
    return std::nullopt;
}

std::optional<AttributeValue> text(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return AttributeValue{*value};
}

}  // namespace

// The two levels of emptiness differ: null means no entry, while a pointer to an empty optional is
// a stored failure. The pointer leads into the entry list, so a later put or clear can invalidate
// it.
const std::optional<AttributeValue>* SimOverrides::find(std::string_view attribute) const {
    for (const auto& [name, value] : entries) {
        if (name == attribute) return &value;
    }
    return nullptr;
}

// Replacing in place keeps one entry per name, so the first match in find is the only one.
void SimOverrides::put(std::string attribute, std::optional<AttributeValue> value) {
    for (auto& [name, stored] : entries) {
        if (name == attribute) {
            stored = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::move(attribute), std::move(value));
}

void SimOverrides::clear(std::string_view attribute) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == attribute; });
}

// With base 10 and increment 8, a request of 30 holds 2.5 cells, rounds down to 2 and gives 26.
double cellFit(double requested, double base, double increment) {
    if (requested <= base) return base;
    // Written as a negation so that a NaN increment also leaves the direction free.
    if (!(increment > 0)) return requested;
    // The slack keeps an exact multiple that arrives as n − ε from rounding down a whole cell.
    return base + std::floor((requested - base) / increment + 1e-9) * increment;
}

Size sizeTaken(const SimWindow& window, Size requested) {
    if (window.refusesResize) return window.frame.size;
    Size size{std::max(0.0, requested.width), std::max(0.0, requested.height)};
    if (window.minSize) {
        size.width = std::max(size.width, window.minSize->width);
        size.height = std::max(size.height, window.minSize->height);
    }
    // Applied after the minimum, so the maximum wins if the two conflict.
    if (window.maxSize) {
        size.width = std::min(size.width, window.maxSize->width);
        size.height = std::min(size.height, window.maxSize->height);
    }
    // Rounding down after the clamp can end below minSize: a minimum of 30 with base 10 and
    // increment 8 gives 26.
    if (window.cells) {
        size.width = cellFit(size.width, window.cells->base.width, window.cells->increment.width);
        size.height = cellFit(size.height, window.cells->base.height, window.cells->increment.height);
    }
    size.width += window.overshoot.width;
    size.height += window.overshoot.height;
    return size;
}

Point positionTaken(SimWindow& window, Point requested) {
    // A reference, so the countdown persists in the window. A count of 2 shifts two writes and
    // lets the third land exactly.
    std::optional<int>& left = window.landsOffForWrites;
    if (left && *left <= 0) return requested;
    if (left) --*left;
    return Point{requested.x + window.landsOff.x, requested.y + window.landsOff.y};
}

// A further write before the move back is due replaces the due time and so postpones it.
void fightBack(SimWindow& window, SimFight& fight, double now) {
    if (!window.fightsAfter) return;
    if (*window.fightsAfter > 0) {
        fight.revertAt = now + *window.fightsAfter;
    } else {
        window.frame = fight.home;
    }
}

void settleFight(Rect& frame, SimFight& fight, double now) {
    if (fight.revertAt && now >= *fight.revertAt) {
        frame = fight.home;
        // Clearing the due time makes the move back happen once; otherwise each later call would
        // undo newer writes.
        fight.revertAt.reset();
    }
}

// A count of 2 answers two calls and refuses the third; it stays at zero from then on.
bool answersCall(std::optional<int>& callsLeft) {
    if (!callsLeft) return true;
    if (*callsLeft <= 0) return false;
    --*callsLeft;
    return true;
}

double writeWait(const SimWindow& window, float timeout) { return window.answersWrites ? 0.0 : timeout; }

// The waits overlap, so 0.25, 0 and 0.5 cost 0.5, not 0.75. An empty batch costs nothing.
double batchWait(const std::vector<double>& waits) {
    double longest = 0;
    for (double wait : waits) longest = std::max(longest, wait);
    return longest;
}

std::optional<AttributeValue> ownAnswer(const SimWindow& window, std::string_view attribute) {
    if (attribute == kSimPosition) {
        if (window.failsPosition) return std::nullopt;
        // The offset changes only the answer; the frame itself stays put, so the two can disagree.
        return AttributeValue{Point{window.frame.origin.x + window.reportOffset.x,
                                    window.frame.origin.y + window.reportOffset.y}};
    }
    if (attribute == kSimSize) {
        if (window.failsSize) return std::nullopt;
        return AttributeValue{window.frame.size};
    }
    if (attribute == kRole) return text(window.role);
    if (attribute == kSubrole) return text(window.subrole);
    if (attribute == kMinimized) return AttributeValue{window.minimized};
    if (attribute == kFullScreen) return AttributeValue{window.fullScreen};
    if (attribute == kTitle) return AttributeValue{window.title};
    if (attribute == kResizeIncrement && window.cells) return AttributeValue{window.cells->increment};
    return std::nullopt;
}

std::optional<AttributeValue> answerOf(const SimWindow& window, const SimOverrides& overrides,
                                       std::string_view attribute) {
    // A stored failure is returned too, hiding the window's own answer instead of falling back to
    // it.
    if (const auto* stored = overrides.find(attribute)) return *stored;
    return ownAnswer(window, attribute);
}

std::optional<WindowFacts> factsOf(const SimWindow& window, const SimOverrides& overrides) {
    const auto read = [&](std::string_view attribute) { return answerOf(window, overrides, attribute); };
    const auto position = typed<Point>(read(kSimPosition));
    const auto role = typed<std::string>(read(kRole));
    // Either one is enough to go on; a window with a role but no position still yields facts.
    if (!role && !position) return std::nullopt;
    WindowFacts facts;
    facts.kind = windowKindFrom(role, typed<std::string>(read(kSubrole)));
    facts.title = typed<std::string>(read(kTitle)).value_or("");
    facts.minimized = attributeFlag(read(kMinimized));
    facts.fullScreen = attributeFlag(read(kFullScreen));
    // These two come straight from the description, so stored answers don't affect them.
    facts.movable = window.positionSettable;
    facts.resizable = window.sizeSettable;
    // The frame needs both halves; if either read fails, it keeps its default.
    if (const auto size = typed<Size>(read(kSimSize)); position && size) facts.frame = Rect{*position, *size};
    facts.resizeIncrement = typed<Size>(read(kResizeIncrement));
    return facts;
}

}  // namespace ostrel
