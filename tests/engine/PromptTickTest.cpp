// Prompt ticks for new windows: coalescing, the spacing between them, and the rules of an
// ordinary tick that they keep.
#include <gtest/gtest.h>

#include "engine/EngineFixture.h"

namespace ostrel {
namespace {

class PromptTickTest : public EngineFixture {
protected:
    // A window that stands still at the maximize target: its stableTicks counts the ticks.
    SimWindowId addSteadyWindow() { return desk.addWindow(pid, SimWindow{.frame = desk.visibleFrameAX()}); }
    SimWindowId addNewWindow() { return desk.addWindow(pid, SimWindow{.frame = Rect(200, 200, 700, 500)}); }
    bool atTarget(SimWindowId w) { return desk.frameOf(w) == desk.visibleFrameAX(); }
    void startAndPassFirstTick() {
        engine().loadPrefs();
        engine().start();
        engineQueue.advance(0.3);
    }

    std::int32_t pid = addApp("com.example.editor");
};

TEST_F(PromptTickTest, RequestsAreCoalescedAndSpacedWithoutMovingTheTimer) {
    auto steady = addSteadyWindow();
    startAndPassFirstTick();  // clock at start + 0.3
    const auto ticks = [&] { return stateOf(steady)->stableTicks; };
    const auto base = ticks();

    auto first = addNewWindow();
    const auto request = engine().promptTickRequester();  // what another thread's handler calls
    for (int i = 0; i < 3; ++i) request();
    engineQueue.runPending();
    EXPECT_EQ(ticks(), base + 1) << "a burst of requests runs one tick, at once";
    EXPECT_TRUE(atTarget(first));

    engineQueue.advance(0.02);
    auto second = addNewWindow();
    engine().requestPromptTick();
    engineQueue.runPending();
    engineQueue.advance(0.01);
    engine().requestPromptTick();  // joins the tick already waiting
    engineQueue.advance(0.019);
    EXPECT_EQ(ticks(), base + 1) << "no second prompt tick within 50 ms of the first";
    EXPECT_FALSE(atTarget(second));
    engineQueue.advance(0.001);
    EXPECT_EQ(ticks(), base + 2) << "one tick serves every request made while it waited";
    EXPECT_TRUE(atTarget(second));

    engineQueue.advance(0.3);  // clock at start + 0.65
    EXPECT_EQ(ticks(), base + 2);
    engineQueue.advance(0.4);  // the timer's second tick, at start + 1.05 as without prompt ticks
    EXPECT_EQ(ticks(), base + 3);
}

TEST_F(PromptTickTest, AWaiterForTheNextTickHearsAtTheEndOfATickThatStartedAfterItAsked) {
    auto steady = addSteadyWindow();
    startAndPassFirstTick();
    const auto ticks = [&] { return stateOf(steady)->stableTicks; };
    int heard = 0;
    std::int64_t ticksWhenHeard = -1;
    engine().afterNextTick([&] {
        ++heard;
        ticksWhenHeard = ticks();
    });
    const auto base = ticks();
    engineQueue.runPending();
    EXPECT_EQ(heard, 0) << "no tick has run since the request";
    engineQueue.advance(0.75);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(ticksWhenHeard, base + 1) << "heard once that tick's pass was done";

    engine().setPaused(true);
    engine().afterNextTick([&] { ++heard; });
    engineQueue.advance(0.75);
    EXPECT_EQ(heard, 2) << "a paused tick ends too, and is heard of";
    engineQueue.advance(0.75);
    EXPECT_EQ(heard, 2) << "each waiter hears once";
}

TEST_F(PromptTickTest, KeepsTheRulesOfATimerTick) {
    struct Case {
        const char* name;
        bool paused;
        bool maximizeExistingOnStartup;
        bool expectState;
        bool expectMoved;
    };
    const Case cases[] = {
        // The request comes before the timer's first tick, so the prompt tick is the first one.
        {"first tick leaves existing windows", false, false, true, false},
        {"first tick maximizes existing windows", false, true, true, true},
        {"paused: nothing is visited", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyEngine();
        defaults.set("maximizeExistingOnStartup", c.maximizeExistingOnStartup);
        auto w = addNewWindow();
        engine().loadPrefs();
        engine().setPaused(c.paused);
        engine().start();
        engine().requestPromptTick();
        engineQueue.runPending();
        EXPECT_EQ(stateOf(w) != nullptr, c.expectState);
        EXPECT_EQ(atTarget(w), c.expectMoved);
        EXPECT_FALSE(EngineTestAccess::firstTick(engine())) << "consumed as by any tick";
        desk.closeWindow(w);
    }
}

TEST_F(PromptTickTest, IgnoredWhenOffOrNotStarted) {
    auto w = addNewWindow();
    engine().loadPrefs();
    engine().requestPromptTick();  // before start(): the preferences may not be in force yet
    EXPECT_EQ(engineQueue.pendingTaskCount(), 0u);

    destroyEngine();
    defaults.set("placeNewWindowsAtOnce", false);
    startAndPassFirstTick();
    auto fresh = addNewWindow();
    engine().requestPromptTick();
    EXPECT_EQ(engineQueue.pendingTaskCount(), 0u);
    engineQueue.advance(0.5);
    EXPECT_EQ(stateOf(fresh), nullptr) << "the new window waits for the timer";
    EXPECT_NE(stateOf(w), nullptr);
}

TEST_F(PromptTickTest, AWaitingPromptTickAndARequesterOutliveTheEngineHarmlessly) {
    startAndPassFirstTick();
    const auto request = engine().promptTickRequester();
    engine().requestPromptTick();
    engineQueue.runPending();
    engine().requestPromptTick();
    engineQueue.runPending();  // now waits for the end of the spacing
    ASSERT_GE(engineQueue.activeTimerCount(), 2u);
    destroyEngine();
    EXPECT_EQ(engineQueue.activeTimerCount(), 0u);
    request();
    EXPECT_EQ(engineQueue.pendingTaskCount(), 0u);
    engineQueue.advance(1);  // nothing may reach the destroyed engine
}

}  // namespace
}  // namespace ostrel
