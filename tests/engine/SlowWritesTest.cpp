// A window that appears while a pass waits on windows that never answer its writes is placed
// by a prompt tick between the pass's rounds, not after them; the pass then goes on and ends
// as it would have.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/EngineTestAccess.h"
#include "engine/EngineWorld.h"
#include "engine/MaximizeEngine.h"

namespace ostrel {
namespace {

// A desktop on which each round of frame writes takes the time its silent windows make it
// wait (the request timeout, on the manual clock), and on which a test can act while a round is
// under way, as another thread's notifications do while the engine waits.
class WaitingDesk : public SimDesktop {
public:
    explicit WaitingDesk(ManualClock& clock) : SimDesktop(clock), waiting(sharedWorld(), *this, clock) {}

    // The engine reaches the world through the waiting view; the elements it is handed name it.
    SimWindowAccess& windowAccess() { return waiting; }
    Element element(SimWindowId window) { return waiting.element(window); }

    // The windows of each round of writes, in order.
    std::vector<std::vector<SimWindowId>> rounds;
    // Called once each round's waiting is over, before the engine goes on.
    std::function<void()> duringRound;

private:
    class WaitingAccess : public SimWindowAccess {
    public:
        WaitingAccess(SimWorld& world, WaitingDesk& desk, ManualClock& clock)
            : SimWindowAccess(world), desk(desk), manualClock(clock) {}

        std::vector<std::optional<Rect>> applyFrames(const std::vector<FrameWrite>& writes) override {
            std::vector<SimWindowId> round;
            for (const FrameWrite& write : writes) {
                if (auto id = windowOf(write.window)) round.push_back(*id);
            }
            desk.rounds.push_back(round);
            const double waitedBefore = desk.secondsWaited();
            auto frames = SimWindowAccess::applyFrames(writes);
            manualClock.advance(desk.secondsWaited() - waitedBefore);
            if (desk.duringRound) desk.duringRound();
            return frames;
        }

    private:
        WaitingDesk& desk;
        ManualClock& manualClock;
    };

    WaitingAccess waiting;
};

class SlowWritesTest : public ::testing::Test, protected EngineWorldOf<WaitingDesk> {
protected:
    SlowWritesTest() {
        SimDisplay d = SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25);
        d.uuid = "DISPLAY-A";
        desk.addDisplay(d);
        screens.refresh();
        desk.windowAccess().setGlobalTimeout(0.25);
        engine = std::make_unique<MaximizeEngine>(collaborators("com.kelvane.ostrel"));
        engine->loadPrefs();
        engine->start();
        engineQueue.advance(0.3);  // the first tick, over an empty desktop
    }

    // Windows that take every write without an answer, away from the target's origin.
    std::vector<SimWindowId> addSilentWindows(int count) {
        std::vector<SimWindowId> silent;
        for (int i = 0; i < count; ++i) {
            silent.push_back(desk.addWindow(
                pid, SimWindow{.frame = Rect(40.0 + i, 60, 500, 400), .answersWrites = false}));
        }
        return silent;
    }
    std::shared_ptr<ManagedState> stateOf(SimWindowId w) {
        return EngineTestAccess::state(*engine, desk.element(w));
    }

    std::int32_t pid = desk.addApp(SimApp{.bundleID = "com.example.editor", .name = "Editor"});
    std::unique_ptr<MaximizeEngine> engine;
};

TEST_F(SlowWritesTest, ANewWindowIsPlacedBetweenTheRoundsOfAPassThatWaitsOnSilentWindows) {
    const auto silent = addSilentWindows(3);
    std::optional<SimWindowId> fresh;
    int heard = 0;
    bool silentJudgedWhenHeard = false;
    engine->afterNextTick([&] {
        ++heard;
        silentJudgedWhenHeard = stateOf(silent[0]) && stateOf(silent[0])->resistCount == 1;
    });
    const auto request = engine->promptTickRequester();
    desk.duringRound = [&] {
        if (fresh) return;
        // The window appears while the first round waits; its notification asks for a tick.
        fresh = desk.addWindow(pid, SimWindow{.frame = Rect(200, 200, 700, 500)});
        request();
    };
    engineQueue.advance(0.75);  // the timer's tick meets the silent windows

    ASSERT_TRUE(fresh);
    ASSERT_EQ(desk.rounds.size(), 3u);
    EXPECT_EQ(desk.rounds[0], silent) << "the pass's first round";
    EXPECT_EQ(desk.rounds[1], std::vector<SimWindowId>{*fresh})
        << "the prompt tick writes the new window alone, before the pass waits again";
    EXPECT_EQ(desk.rounds[2], silent) << "the pass goes on: the origin asked once more";
    EXPECT_EQ(desk.frameOf(*fresh), desk.visibleFrameAX());
    for (SimWindowId w : silent) {
        ASSERT_NE(stateOf(w), nullptr);
        EXPECT_EQ(stateOf(w)->resistCount, 1) << "judged once, by the pass that wrote it";
        EXPECT_EQ(stateOf(w)->lastTargetFrame, desk.visibleFrameAX());
    }
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(silentJudgedWhenHeard) << "a waiter hears once the pass it waited for has ended";
    EXPECT_EQ(engine->windowsMaximizedCount(), 4);
}

// Windows of an application that steps its size are written one after another within the walk
// (an earlier one may teach that the application sizes in cells): the walk gives way too, and
// the windows it has yet to judge are left to it.
TEST_F(SlowWritesTest, AWalkThatWritesWindowByWindowGivesWayAsWell) {
    std::vector<SimWindowId> stepping;
    for (int i = 0; i < 2; ++i) {
        stepping.push_back(desk.addWindow(
            pid, SimWindow{.frame = Rect(40.0 + i, 60, 500, 400), .answersWrites = false}.cellSized(
                     {20, 40}, {7, 14})));
    }
    std::optional<SimWindowId> fresh;
    const auto request = engine->promptTickRequester();
    desk.duringRound = [&] {
        if (fresh) return;
        fresh = desk.addWindow(pid, SimWindow{.frame = Rect(200, 200, 700, 500)});
        request();
    };
    engineQueue.advance(0.75);

    ASSERT_TRUE(fresh);
    const std::vector<std::vector<SimWindowId>> expected = {
        {stepping[0]}, {*fresh}, {stepping[0]}, {stepping[1]}, {stepping[1]}};
    EXPECT_EQ(desk.rounds, expected);
    EXPECT_EQ(desk.frameOf(*fresh), desk.visibleFrameAX());
    for (SimWindowId w : stepping) {
        ASSERT_NE(stateOf(w), nullptr);
        EXPECT_EQ(stateOf(w)->resistCount, 1) << "judged once, by the pass that met it first";
    }
}

TEST_F(SlowWritesTest, APassThatGaveWayStopsWhenTrustGoesMeanwhile) {
    const auto silent = addSilentWindows(2);
    const auto request = engine->promptTickRequester();
    bool asked = false;
    desk.duringRound = [&] {
        if (asked) return;
        asked = true;
        desk.setTrusted(false);
        request();
    };
    engineQueue.advance(0.75);
    EXPECT_EQ(desk.rounds.size(), 1u) << "nothing more is written once trust is gone";
    EXPECT_EQ(engine->windowsMaximizedCount(), 0) << "nor judged or counted";
    EXPECT_EQ(stateOf(silent[0]), nullptr);
}

TEST_F(SlowWritesTest, ATickRunAndWaitedForNeverGivesWay) {
    const auto silent = addSilentWindows(2);
    const auto request = engine->promptTickRequester();
    std::optional<SimWindowId> fresh;
    desk.duringRound = [&] {
        if (fresh) return;
        fresh = desk.addWindow(pid, SimWindow{.frame = Rect(200, 200, 700, 500)});
        request();
    };
    engine->tickNow(false);
    ASSERT_EQ(desk.rounds.size(), 2u) << "both rounds of the pass, back to back";
    EXPECT_EQ(stateOf(silent[0])->resistCount, 1) << "the pass ended before tickNow returned";
    engineQueue.runPending();  // the prompt tick comes after it
    ASSERT_EQ(desk.rounds.size(), 3u);
    EXPECT_EQ(desk.frameOf(*fresh), desk.visibleFrameAX());
}

}  // namespace
}  // namespace ostrel
