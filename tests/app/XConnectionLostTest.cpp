// Losing the X server ends the program from inside Qt; the quit observers still run and the
// placement put a moment before is on disk afterwards.
#include <gtest/gtest.h>

#include "app/QuitProbe.h"

using namespace ostrel::test;

namespace {

TEST(XConnectionLost, theObserversStillRunAndThePlacementIsWritten) {
    PrivateXServer server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    TempDir temp;
    Probe probe(temp.path(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.display}});
    ASSERT_TRUE(probe.waitForLine("ready")) << probe.text;
    server.stop();
    // Qt ends the process itself when its X connection breaks; the loop never returns.
    ASSERT_TRUE(probe.waitForLine("terminating")) << probe.text;
    EXPECT_EQ(probe.wait(), 1);
    EXPECT_EQ(probe.text.find("loop ended"), std::string::npos);
    EXPECT_NE(placementsOf(temp.path()).find("sig|com.example.editor|notes"), std::string::npos);
}

}  // namespace
