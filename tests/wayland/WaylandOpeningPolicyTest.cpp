// The opening policy as the compositor's agent is sent it: the engine's published one, with
// the applications the engine centres as utilities named, since the agent knows no categories.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/EngineFixture.h"
#include "wiring/WaylandOpeningPolicy.h"

namespace ostrel {
namespace {

class WaylandOpeningPolicyTest : public EngineFixture {
protected:
    agent::OpeningPolicy sent(bool trusted = true) {
        return openingPolicyFrom(engine(), trusted, [this] {
            ++utilityListings;
            return std::vector<std::string>{"org.example.calculator", selfID};
        });
    }
    static long count(const agent::OpeningPolicy& p, const std::string& id) {
        return std::count(p.leaveAlone.begin(), p.leaveAlone.end(), id);
    }
    int utilityListings = 0;
};

TEST_F(WaylandOpeningPolicyTest, UtilitiesAreLeftAloneOnlyWhileTheEngineCentresThem) {
    engine().loadPrefs();
    engine().setTopCenterMode(true);
    tick();
    agent::OpeningPolicy p = sent();
    EXPECT_TRUE(p.active);
    EXPECT_EQ(count(p, "org.example.calculator"), 1);
    EXPECT_EQ(count(p, selfID), 1) << "an application left alone already is named once";

    engine().setTopCenterMode(false);
    tick();
    const int listedBefore = utilityListings;
    p = sent();
    EXPECT_EQ(count(p, "org.example.calculator"), 0) << "filled like any window when nothing centres it";
    EXPECT_EQ(utilityListings, listedBefore) << "the entries are not read for nothing";

    EXPECT_FALSE(sent(false).active) << "nothing is placed while untrusted";
}

}  // namespace
}  // namespace ostrel
