// What a test or benchmark describes to the simulated desktop: applications, windows and their
// behaviours, displays, and the writes a window received. Plain values; the world holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "platform/WindowAccess.h"
#include "platform/Workspace.h"

namespace ostrel {

using SimWindowId = std::uint64_t;

struct SimApp {
    std::optional<std::string> bundleID{};
    std::optional<std::string> name{};
    ActivationPolicy policy = ActivationPolicy::regular;
    bool installed = true;   // urlForApplication finds it
    bool running = true;     // listed by runningApplications; false for an installed app only
    std::int32_t pid = 0;    // 0: the desktop picks the next free one (from 100)
    bool accessible = true;  // false: its application element answers no attribute
    // Where it is installed; "/usr/share/applications/<bundleID>.desktop" when not given.
    std::optional<std::string> installPath{};
    std::optional<std::string> legacyID{};  // RunningApplication::legacyIdentifier
    std::vector<std::string> categories{};
};

// A window that sizes in steps: it takes base + n × increment in each direction, the largest
// that fits the request (never below base). An increment of 0 leaves that direction free. The
// window reports the increment as "AXResizeIncrement", as an X client's size hints carry it.
struct CellGrid {
    Size base{};
    Size increment{};
};

// A window and its behaviours. Behaviours compose; a size write passes through them in this
// order: refusesResize, min/max clamp, cell rounding, overshoot. Position writes are taken as
// given. Fields can be set with designated initializers (in declaration order) or with the
// chainable helpers below, in any order.
struct SimWindow {
    Rect frame{100, 100, 800, 600};
    std::string title{};
    std::optional<std::string> role = std::string("AXWindow");  // nothing: the read fails
    std::optional<std::string> subrole = std::string("AXStandardWindow");
    bool minimized = false;
    bool fullScreen = false;
    bool onScreen = true;  // listed by the window list (while not minimized)
    std::int64_t layer = 0;
    bool positionSettable = true;  // false: isAttributeSettable says so and writes fail
    bool sizeSettable = true;

    std::optional<CellGrid> cells{};
    std::optional<Size> minSize{};
    std::optional<Size> maxSize{};
    bool refusesResize = false;  // size writes are accepted and ignored
    // False: writes are accepted, change nothing and get no answer, so each one costs the
    // request timeout of waiting (counted by secondsWaited()).
    bool answersWrites = true;
    Size overshoot{};  // added to every size it takes
    // Fights: after each write it moves back to its own frame (the one it was created with or
    // last given by setFrame) once this many seconds of clock time have passed; reads made
    // before that see the written frame. 0 moves it back at once.
    std::optional<double> fightsAfter{};
    // Reports position with this offset added (another coordinate space); the window list and
    // frameOf show where it really is. Writes place the real frame.
    Point reportOffset{};
    // The window manager puts the window this far from every position written (the first
    // `landsOffForWrites` position writes only, when given).
    Point landsOff{};
    std::optional<int> landsOffForWrites{};
    bool failsPosition = false;  // reading "AXPosition" fails
    bool failsSize = false;      // reading "AXSize" fails
    // Answers this many more calls that name it, then is gone (closed between two calls).
    std::optional<int> disappearsAfterCalls{};

    SimWindow& at(Rect r) {
        frame = r;
        return *this;
    }
    SimWindow& titled(std::string t) {
        title = std::move(t);
        return *this;
    }
    SimWindow& dialog() {
        subrole = std::string("AXDialog");
        return *this;
    }
    SimWindow& floating() {
        subrole = std::string("AXFloatingWindow");
        return *this;
    }
    SimWindow& cellSized(Size base, Size increment) {
        cells = CellGrid{base, increment};
        return *this;
    }
    SimWindow& clamped(std::optional<Size> min, std::optional<Size> max) {
        minSize = min;
        maxSize = max;
        return *this;
    }
    SimWindow& refusingResize() {
        refusesResize = true;
        return *this;
    }
    SimWindow& fixedSize() {
        sizeSettable = false;
        return *this;
    }
    SimWindow& overshooting(double dw, double dh) {
        overshoot = {dw, dh};
        return *this;
    }
    SimWindow& fighting(double after = 0.1) {
        fightsAfter = after;
        return *this;
    }
    SimWindow& offsetBy(double dx, double dy) {
        reportOffset = {dx, dy};
        return *this;
    }
    SimWindow& landingOffBy(double dx, double dy, std::optional<int> writes = std::nullopt) {
        landsOff = {dx, dy};
        landsOffForWrites = writes;
        return *this;
    }
    SimWindow& failingPosition() {
        failsPosition = true;
        return *this;
    }
    SimWindow& failingSize() {
        failsSize = true;
        return *this;
    }
    SimWindow& disappearingAfter(int calls) {
        disappearsAfterCalls = calls;
        return *this;
    }
};

struct SimDisplay {
    Rect frame{};                           // display space
    std::optional<Rect> visibleFrame{};     // display space; the whole frame when not given
    std::optional<std::uint32_t> number{};  // the display number; the next free one when not given
    bool noNumber = false;                  // the screen reports no display number at all
    std::optional<std::string> uuid{};      // nothing: the display has no UUID
    bool builtIn = false;
    double widthMM = 0;
    double heightMM = 0;
    double scale = 1.0;

    // A display whose visible frame leaves `top` points at its top (a menu bar or panel) and
    // `bottom` points at its bottom (a dock or task bar).
    static SimDisplay withInsets(Rect frame, double top = 0, double bottom = 0) {
        SimDisplay d;
        d.frame = frame;
        d.visibleFrame =
            Rect(frame.minX(), frame.minY() + bottom, frame.width(), frame.height() - top - bottom);
        return d;
    }
};

// Which monitors an input event reaches: those for other applications (global) or those for
// this program's own surfaces (local).
enum class SimInputTarget { otherApps, ownSurface };

// One accepted or refused write, as the window received it.
struct SimWrite {
    std::string attribute{};
    AttributeValue value{};
    bool accepted = false;
};

}  // namespace ostrel
