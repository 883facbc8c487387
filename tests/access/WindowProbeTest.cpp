// The window probe's matching and its verdict texts.
#include "access/WindowProbe.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

// A stacking list handed out as scripted, front to back.
class ScriptedWindowList : public WindowList {
public:
    // Starts as an empty list. Setting nullopt plays the other case, a list that cannot be had at
    // all.
    std::optional<std::vector<OnScreenWindow>> list = std::vector<OnScreenWindow>{};
    std::optional<std::vector<OnScreenWindow>> onScreenWindows() override { return list; }
};

constexpr std::int32_t pid = 4242;

// The defaults describe an entry that qualifies for matching: owned by the probed process and on
// layer 0. Tests override one of them to make it drop out.
OnScreenWindow window(Rect bounds, std::optional<std::int32_t> owner = pid,
                      std::optional<std::int64_t> layer = 0) {
    return OnScreenWindow{owner, layer, bounds};
}

// The accessibility side of each comparison; the cases vary the window list's side around it.
const Rect ax(100, 100, 800, 600);

TEST(WindowProbe, verdictTexts) {
    struct Case {
        const char* what;
        Rect cg;
        std::string expected;
    };
    // The verdict is OK when all four values lie within the tolerance, 4 by default: 96 against
    // 100 passes, a width of 795.5 against 800 does not. If just the vertical position is off, the
    // verdict is Y-FLIP; any other mismatch is POSITION-OFFSET. Δ is ax minus cg, so a cg top of
    // 75 against 100 gives 25.
    const std::vector<Case> cases = {
        {"identical frames", ax,
         "SPACE-OK ax=(100,100 800x600) cg=(100,100 800x600) — globalTopLeft confirmed; genuine cannot-fill "
         "(app refused resize)"},
        {"every value off by exactly the tolerance", Rect(96, 104, 804, 596),
         "SPACE-OK ax=(100,100 800x600) cg=(96,104 804x596) — globalTopLeft confirmed; genuine cannot-fill "
         "(app refused resize)"},
        {"one value off by 4.5", Rect(100, 100, 795.5, 600),
         "SPACE-MISMATCH[POSITION-OFFSET] ax=(100,100 800x600) cg=(100,100 796x600) Δ=(0,0 5x0)"},
        {"ax 25 points lower", Rect(100, 75, 800, 600),
         "SPACE-MISMATCH[Y-FLIP/per-screen (likely non-globalTopLeft on a secondary display)] "
         "ax=(100,100 800x600) cg=(100,75 800x600) Δ=(0,25 0x0)"},
        {"right size, 100 points to the left", Rect(0, 100, 800, 600),
         "SPACE-MISMATCH[POSITION-OFFSET] ax=(100,100 800x600) cg=(0,100 800x600) Δ=(100,0 0x0)"},
        {"only the vertical position and the size differ", Rect(100, 0, 700, 600),
         "SPACE-MISMATCH[POSITION-OFFSET] ax=(100,100 800x600) cg=(100,0 700x600) Δ=(0,100 100x0)"},
        {"halves round away from zero", Rect(102.5, 97.5, 700, 600),
         "SPACE-MISMATCH[POSITION-OFFSET] ax=(100,100 800x600) cg=(102,98 700x600) Δ=(-3,3 100x0)"},
        {"a difference rounding to zero shows no sign", Rect(100.4, 0, 800, 600),
         "SPACE-MISMATCH[Y-FLIP/per-screen (likely non-globalTopLeft on a secondary display)] "
         "ax=(100,100 800x600) cg=(100,0 800x600) Δ=(0,100 0x0)"},
    };
    for (const Case& c : cases) {
        ScriptedWindowList windows;
        // A single qualifying window keeps the choice between candidates out of this test.
        windows.list = std::vector<OnScreenWindow>{window(c.cg)};
        EXPECT_EQ(WindowProbe::spaceVerdict(windows, ax, pid), c.expected) << c.what;
    }
}

TEST(WindowProbe, toleranceIsAnArgument) {
    ScriptedWindowList windows;
    windows.list = std::vector<OnScreenWindow>{window(Rect(110, 100, 800, 600))};
    // rfind with position 0 can match at the start alone, so this is a prefix test. The left edges
    // differ by 10, which passes when the tolerance is 10 and fails with the default.
    EXPECT_EQ(WindowProbe::spaceVerdict(windows, ax, pid, 10).rfind("SPACE-OK ", 0), 0u);
    EXPECT_EQ(WindowProbe::spaceVerdict(windows, ax, pid).rfind("SPACE-MISMATCH[POSITION-OFFSET]", 0), 0u);
}

TEST(WindowProbe, noQualifyingWindowGivesTheNoneText) {
    const std::string none =
        "ax=(100,100 800x600) cg=none — no CG ground-truth window matched (can't classify space)";
    struct Case {
        const char* what;
        std::optional<std::vector<OnScreenWindow>> list;
    };
    // Each row fails in one way: no list, nothing in it, wrong layer, wrong or absent owner, or no
    // bounds to compare.
    const std::vector<Case> cases = {
        {"list cannot be had", std::nullopt},
        {"empty list", std::vector<OnScreenWindow>{}},
        {"only a floating panel of the process", std::vector<OnScreenWindow>{window(ax, pid, 3)}},
        {"only windows of other processes or without owner",
         std::vector<OnScreenWindow>{window(ax, pid + 1), window(ax, std::nullopt)}},
        {"window without bounds", std::vector<OnScreenWindow>{OnScreenWindow{pid, 0, std::nullopt}}},
    };
    for (const Case& c : cases) {
        ScriptedWindowList windows;
        windows.list = c.list;
        EXPECT_EQ(WindowProbe::spaceVerdict(windows, ax, pid), none) << c.what;
        // The lookup and the verdict text must agree that nothing matched.
        EXPECT_FALSE(WindowProbe::groundTruthBounds(windows, pid, ax)) << c.what;
    }
}

TEST(WindowProbe, matchesTheClosestSizeWithTheFrontMostOnTies) {
    ScriptedWindowList windows;
    const Rect panelExact(100, 100, 800, 600);
    const Rect off10(100, 100, 810, 600);
    const Rect farOff3(3000, 2000, 797, 600);
    const Rect otherProcess(100, 100, 800, 600);
    windows.list = std::vector<OnScreenWindow>{window(panelExact, pid, 8), window(otherProcess, pid + 1),
                                               window(off10), window(farOff3)};
    // The two exact fits drop out first, one for its layer and one for its owner. Of the rest, a
    // width off by 3 beats one off by 10, although that window lies thousands of points away:
    // position plays no part in the match.
    EXPECT_EQ(WindowProbe::groundTruthBounds(windows, pid, ax), farOff3);

    const Rect front(0, 0, 803, 600);
    const Rect back(50, 50, 797, 600);
    windows.list = std::vector<OnScreenWindow>{window(off10), window(front), window(back)};
    // 803 and 797 are both 3 away from 800, so the earlier entry wins. off10 comes before both and
    // still loses, because list order decides only between equal sizes.
    EXPECT_EQ(WindowProbe::groundTruthBounds(windows, pid, ax), front);

    // Without a layer an entry still counts; a panel never does, however well it fits.
    const Rect noLayer(0, 0, 900, 600);
    windows.list = std::vector<OnScreenWindow>{window(ax, pid, -1), window(noLayer, pid, std::nullopt)};
    // The layer -1 entry fits exactly and is still passed over, so layers below 0 are excluded as
    // well as those above. That leaves the entry that is 100 too wide.
    EXPECT_EQ(WindowProbe::groundTruthBounds(windows, pid, ax), noLayer);
}

}  // namespace
}  // namespace ostrel
