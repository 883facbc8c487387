// A quit that starts outside the program (kill, the end of the session) takes the orderly way
// out: the placement put a moment before is on disk afterwards.
#include <gtest/gtest.h>

#include "app/QuitProbe.h"

using namespace ostrel::test;

namespace {

TEST(SignalQuit, termIntAndHupFlushThePlacementPutAMomentBefore) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir temp;
        Probe probe(temp.path(), {{"QT_QPA_PLATFORM", "offscreen"}});
        ASSERT_TRUE(probe.waitForLine("ready")) << probe.text;
        EXPECT_EQ(placementsOf(temp.path()), "") << "not written yet: the store waits 2 seconds";
        ::kill(probe.pid, signal);
        ASSERT_TRUE(probe.waitForLine("loop ended")) << "signal " << signal << ": " << probe.text;
        EXPECT_EQ(probe.wait(), 0) << "signal " << signal;
        EXPECT_EQ(probe.text, "ready\nterminating\nloop ended\n");
        EXPECT_NE(placementsOf(temp.path()).find("sig|com.example.editor|notes"), std::string::npos)
            << "signal " << signal;
    }
}

}  // namespace
