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
    // A 2560x1440 display "DISPLAY-B" right of the built-in one, large enough for focus sizing.
    void addLargeDisplay() {
        SimDisplay large = SimDisplay::withInsets(Rect(1440, 0, 2560, 1440), 25);
        large.uuid = "DISPLAY-B";
        desk.addDisplay(large);
        screens.refresh();
    }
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

TEST_F(OpeningPolicyPublishing, TheFrameOfAnApplicationsOnlyWindowIsPublishedWhereNothingElseDecides) {
    engine().loadPrefs();
    const PlacementRecord custom("DISPLAY-A", RelFrame{0.8, 0.2, 0.5, 0.4}, 1);
    // Stored as a fraction of the visible frame (0,25 1440x875) and clamped into it.
    const Rect restored(720, 200, 720, 350);
    struct Case {
        const char* bid;
        const char* titlePart;  // "" for the key of the application's only window
        PlacementRecord record;
        std::vector<std::string> categories;
        bool running;
        // Published as the application's frame, per top-centre mode off and on.
        bool frameWithoutTopCenter;
        bool frameWithTopCenter;
    };
    const std::vector<Case> cases = {
        {"org.example.placed", "", custom, {}, true, true, true},
        {"org.example.titled", "notes", custom, {}, true, false, false},
        {"org.example.topcentre",
         "",
         PlacementRecord("DISPLAY-A", RelFrame{0, 0, 0.5, 0.5}, 1, true),
         {},
         true,
         false,
         false},
        {"org.example.maximized",
         "",
         PlacementRecord("DISPLAY-A", RelFrame{0, 0, 1, 1}, 1, std::nullopt, true),
         {},
         true,
         false,
         false},
        // Centred in top-centre mode by its categories, which only a running application tells.
        {"org.example.calculator", "", custom, {"Utility", "Calculator"}, true, true, false},
        {"org.example.notrunning", "", custom, {}, false, true, false},
        {"org.example.excluded", "", custom, {}, true, false, false},
    };
    for (const Case& c : cases) {
        store.put(std::string("DISPLAY-A|") + c.bid + "|" + c.titlePart, c.record);
        if (c.running) desk.addApp(SimApp{.bundleID = c.bid, .name = c.bid, .categories = c.categories});
    }
    engine().toggleExclusion("org.example.excluded");

    for (const bool topCenter : {false, true}) {
        engine().setTopCenterMode(topCenter);
        tick();
        tick();  // the applications seen by the first pass are known to the second's policy
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.bid) + (topCenter ? " in top-centre mode" : ""));
            const bool framed = topCenter ? c.frameWithTopCenter : c.frameWithoutTopCenter;
            const auto frame = policy().frames.find(c.bid);
            if (framed) {
                ASSERT_NE(frame, policy().frames.end());
                EXPECT_EQ(frame->second, restored);
            } else {
                EXPECT_EQ(frame, policy().frames.end());
            }
            EXPECT_NE(leftAlone(c.bid), framed)
                << "each remembered application is either framed or left alone";
        }
    }

    // The window that opens at the published frame is confirmed there by the first sight.
    const auto pid = desk.addApp(SimApp{.bundleID = "org.example.reopened", .name = "Reopened"});
    store.put("DISPLAY-A|org.example.reopened|", custom);
    tick();
    tick();
    ASSERT_EQ(policy().frames.count("org.example.reopened"), 1u);
    const auto window =
        desk.addWindow(pid, {.frame = policy().frames.at("org.example.reopened"), .title = "Doc"});
    tick();
    EXPECT_EQ(desk.writeCount(window), 0u);
    EXPECT_EQ(desk.frameOf(window), restored);
    EXPECT_TRUE(log.contains("restore(persisted) frame="));
}

TEST_F(OpeningPolicyPublishing, AFrameOnADisplayThatFocusSizingCentresOnIsLeftToTheFirstSight) {
    addLargeDisplay();
    engine().loadPrefs();
    engine().setTopCenterMode(false);
    const std::string signature = screens.configSignature();
    store.put(signature + "|org.example.small|",
              PlacementRecord("DISPLAY-A", RelFrame{0.1, 0.2, 0.5, 0.4}, 1));
    store.put(signature + "|org.example.large|",
              PlacementRecord("DISPLAY-B", RelFrame{0.1, 0.2, 0.5, 0.4}, 1));

    engine().setFocusSizeBigDisplays(true);
    tick();
    EXPECT_EQ(policy().frames.count("org.example.small"), 1u);
    EXPECT_TRUE(leftAlone("org.example.large"));

    engine().setFocusSizeBigDisplays(false);
    tick();
    ASSERT_EQ(policy().frames.count("org.example.large"), 1u);
    const Rect& onLarge = policy().frames.at("org.example.large");
    EXPECT_EQ((Size{onLarge.width(), onLarge.height()}), (Size{1280, 566}))
        << "a fraction of the large display";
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
    addLargeDisplay();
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
