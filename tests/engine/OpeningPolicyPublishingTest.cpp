// What the engine publishes for new windows: built at each pass from its rules, modes and the
// placements stored for the current displays, and inactive whenever nothing may be written.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/EngineFixture.h"

namespace ostrel {
namespace {

class OpeningPolicyPublishing : public EngineFixture {
protected:
    const OpeningPolicy& policy() {
        held = engine().openingPolicy();
        return *held;
    }
    bool leftAlone(const std::string& id) { return policy().leaveAlone.count(id) != 0; }
    std::shared_ptr<const OpeningPolicy> held;
};

TEST_F(OpeningPolicyPublishing, APassPublishesTheRulesAndStoredPlacements) {
    engine().loadPrefs();
    EXPECT_FALSE(policy().active) << "nothing is placed before the first pass";

    engine().toggleExclusion("com.example.excluded");
    engine().toggleTopCenter("com.example.centred");
    store.put("DISPLAY-A|com.example.remembered|",
              PlacementRecord("DISPLAY-A", RelFrame{0.1, 0.1, 0.5, 0.5}, 1));
    store.put("OTHER-DISPLAY|com.example.elsewhere|",
              PlacementRecord("OTHER-DISPLAY", RelFrame{0.1, 0.1, 0.5, 0.5}, 1));
    tick();

    EXPECT_TRUE(policy().active);
    EXPECT_TRUE(policy().fillWorkArea);
    EXPECT_TRUE(leftAlone(selfID));
    EXPECT_TRUE(leftAlone("com.example.excluded"));
    EXPECT_TRUE(leftAlone("com.example.centred"));
    EXPECT_TRUE(leftAlone("com.example.remembered"));
    EXPECT_FALSE(leftAlone("com.example.elsewhere")) << "a placement for other displays does not apply";
    EXPECT_FALSE(leftAlone("com.example.editor"));
    EXPECT_EQ(policy().leaveUtilitiesAlone, engine().topCenterMode());

    // The same rules published again are the same snapshot: readers keep what they hold.
    const auto before = engine().openingPolicy();
    tick();
    EXPECT_EQ(engine().openingPolicy(), before);

    engine().setTopCenterMode(false);
    tick();
    EXPECT_FALSE(policy().leaveUtilitiesAlone);
}

TEST_F(OpeningPolicyPublishing, InactiveAtOnceWhenPausedAndAtThePassWhenUntrusted) {
    engine().loadPrefs();
    tick();
    ASSERT_TRUE(policy().active);

    engine().setPaused(true);
    EXPECT_FALSE(policy().active) << "the pause holds before the next pass";
    tick();
    EXPECT_FALSE(policy().active);
    engine().setPaused(false);
    EXPECT_TRUE(policy().active) << "a pass made while paused does not hold the resume back";

    desk.setTrusted(false);
    tick();
    EXPECT_FALSE(policy().active);
    EXPECT_TRUE(policy().leaveAlone.empty());
    desk.setTrusted(true);
    tick();
    EXPECT_TRUE(policy().active);
}

TEST_F(OpeningPolicyPublishing, NothingFillsWhenFocusSizingMeetsALargeDisplay) {
    SimDisplay large = SimDisplay::withInsets(Rect(1440, 0, 2560, 1440), 25);
    large.uuid = "DISPLAY-B";
    desk.addDisplay(large);
    screens.refresh();
    engine().loadPrefs();
    engine().setFocusSizeBigDisplays(true);
    tick();
    EXPECT_TRUE(policy().active);
    EXPECT_FALSE(policy().fillWorkArea);
    engine().setFocusSizeBigDisplays(false);
    tick();
    EXPECT_TRUE(policy().fillWorkArea);
}

TEST_F(OpeningPolicyPublishing, ReadersOnAnotherThreadSeeWholeSnapshots) {
    engine().loadPrefs();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // As the X reader does while the engine publishes: each snapshot read is one whole policy.
    std::thread reader([&] {
        while (!done.load()) {
            const auto p = engine().openingPolicy();
            if (p->active && p->leaveAlone.count(selfID) == 0) ++torn;
        }
    });
    for (int i = 0; i < 200; ++i) {
        engine().toggleExclusion("com.example.toggled");
        engine().setPaused(i % 3 == 0);
        tick();
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace ostrel
