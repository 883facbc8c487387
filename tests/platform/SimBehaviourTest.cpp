// The window behaviours of the simulated desktop, taken one at a time.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/sim/SimBehaviour.h"

using namespace ostrel;

namespace {

// Calls the simulated window's rules directly, with no desktop or clock: each test builds a
// window, passes it to a free function and compares the outcome. Time goes in as plain numbers,
// and whatever must last between calls lives in the caller's own window, fight or counter.
TEST(SimBehaviour, SizeTakenKeepsItsOrderAtTheEdges) {
    struct Case {
        const char* name;
        SimWindow window;
        Size requested;
        Size expected;
    };
    const std::vector<Case> cases = {
        {"a negative request counts as zero", SimWindow{}, Size{-5, -1}, Size{0, 0}},
        {"below the cell base takes the base", SimWindow{}.cellSized({20, 40}, {7, 14}), Size{-5, 10},
         Size{20, 40}},
        {"a maximum below the minimum wins, being applied last",
         SimWindow{}.clamped(Size{500, 500}, Size{300, 300}), Size{400, 400}, Size{300, 300}},
        {"refusing keeps the current size, clamps and all",
         SimWindow{}.refusingResize().clamped(Size{900, 900}, {}), Size{10, 10}, Size{800, 600}},
        {"a free direction beside a stepped one", SimWindow{}.cellSized({0, 0}, {0, 10}), Size{333, 333},
         Size{333, 330}},
    };
    // In the third case 400 is first raised to the minimum 500 and then cut to the maximum 300. In
    // the last, a step of 0 leaves the width at 333 while the height drops to 33 steps of 10.
    for (const auto& c : cases) EXPECT_EQ(sizeTaken(c.window, c.requested), c.expected) << c.name;
}

TEST(SimBehaviour, LandingOffLastsForTheCountedWritesOnly) {
    SimWindow counted = SimWindow{}.landingOffBy(-29, 32, 2);
    // Each counted write lands at 100 - 29 = 71 and 100 + 32 = 132; the third lands where asked.
    EXPECT_EQ(positionTaken(counted, {100, 100}), (Point{71, 132}));
    EXPECT_EQ(positionTaken(counted, {100, 100}), (Point{71, 132}));
    EXPECT_EQ(positionTaken(counted, {100, 100}), (Point{100, 100}));
    EXPECT_EQ(counted.landsOffForWrites, 0);

    SimWindow always = SimWindow{}.landingOffBy(3, 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(positionTaken(always, {0, 0}), (Point{3, 4}));
}

TEST(SimBehaviour, FightingWindowMovesBackOnceItsTimeHasCome) {
    const Rect own(200, 150, 640, 480);
    const Rect written(0, 25, 1440, 875);

    SimWindow later = SimWindow{.frame = written}.fighting(0.5);
    SimFight fight{own, std::nullopt};
    fightBack(later, fight, 10.0);
    // The move back falls due at 10.0 + 0.5 = 10.5, so 10.4 must change nothing.
    settleFight(later.frame, fight, 10.4);
    EXPECT_EQ(later.frame, written) << "not yet due";
    settleFight(later.frame, fight, 10.5);
    EXPECT_EQ(later.frame, own) << "due at exactly now + fightsAfter";
    EXPECT_FALSE(fight.revertAt);

    SimWindow atOnce = SimWindow{.frame = written}.fighting(0);
    SimFight immediate{own, std::nullopt};
    // With a delay of 0 the window is back before fightBack returns, with no settleFight.
    fightBack(atOnce, immediate, 10.0);
    EXPECT_EQ(atOnce.frame, own);

    SimWindow calm{.frame = written};
    SimFight none{own, std::nullopt};
    fightBack(calm, none, 10.0);
    settleFight(calm.frame, none, 99.0);
    EXPECT_EQ(calm.frame, written);
}

TEST(SimBehaviour, DisappearingWindowAnswersItsCountedCallsThenNoMore) {
    std::optional<int> left = 2;
    EXPECT_TRUE(answersCall(left));
    EXPECT_TRUE(answersCall(left));
    EXPECT_FALSE(answersCall(left));
    EXPECT_FALSE(answersCall(left)) << "gone stays gone";

    // An empty count means no limit.
    std::optional<int> unlimited;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(answersCall(unlimited));
}

TEST(SimBehaviour, OnlyWindowsThatNeverAnswerWaitAndABatchWaitsForItsLongest) {
    EXPECT_EQ(writeWait(SimWindow{}, 0.25f), 0.0);
    // 0.25 is exact in both float and double, so comparing for equality is sound.
    EXPECT_EQ(writeWait(SimWindow{.answersWrites = false}, 0.25f), 0.25);
    // The longest wait counts, not the sum of 1.0.
    EXPECT_EQ(batchWait({0.25, 0.75, 0.0}), 0.75);
    EXPECT_EQ(batchWait({}), 0.0);
}

}  // namespace
