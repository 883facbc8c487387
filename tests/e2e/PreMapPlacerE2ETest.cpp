// The pre-map placer on its own against a real manager: a normal window the decision fills gets
// the maximize state before its map and is mapped at the work area; a dialog (its class set
// before its type) and a fixed-size window keep their own state; under a manager that does not
// map maximized windows at the work area nothing is written.
#include <gtest/gtest.h>

#include <algorithm>

#include "XFixture.h"
#include "platform/x11/PreMapPlacer.h"

namespace ostrel::e2e {
namespace {

class PreMapPlacerTest : public ::testing::TestWithParam<WindowManager> {};

TEST_P(PreMapPlacerTest, FillsOnlyWhatTheDecisionFillsAndOnlyWhereTheManagerHonoursIt) {
    XDesktop desk({.wm = GetParam()});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    DesktopEntries entries({desk.home() / "applications"});
    std::vector<std::string> asked;  // reader thread, read after stop()
    PreMapPlacer placer(desk.display(), entries, [&asked](const PreMapWindow& w) {
        asked.push_back(w.appId);
        return w.normal && w.resizable ? PreMapPlacement::fillWorkArea : PreMapPlacement::none;
    });
    ASSERT_TRUE(placer.isConnected());
    placer.start();
    const bool honours = GetParam() == WindowManager::openbox;
    const auto maximized = [&](xcb_window_t w) {
        const auto states = desk.atomsOf(w, "_NET_WM_STATE");
        return std::count(states.begin(), states.end(), desk.atom("_NET_WM_STATE_MAXIMIZED_VERT")) > 0 &&
               std::count(states.begin(), states.end(), desk.atom("_NET_WM_STATE_MAXIMIZED_HORZ")) > 0;
    };

    HelperWindow normal;
    normal.windowClass = "PreMapNormal";
    const xcb_window_t n = desk.createWindow(normal);
    HelperWindow dialog;
    dialog.windowClass = "PreMapDialog";
    dialog.type = "DIALOG";
    const xcb_window_t d = desk.createWindow(dialog);
    HelperWindow fixed;
    fixed.windowClass = "PreMapFixed";
    fixed.fixedSize = Size{300, 200};
    const xcb_window_t f = desk.createWindow(fixed);

    const Rect wa = desk.workArea().value_or(Rect());
    ASSERT_GT(wa.width(), 0);
    EXPECT_EQ(maximized(n), honours);
    if (honours) {
        EXPECT_TRUE(eventually([&] { return desk.outerFrame(n) == wa; }, 5,
                               [&] { return describe(desk.outerFrame(n)) + " work area " + describe(wa); }));
    }
    // The dialog's class came before its type: whatever was written on seeing the class, it ends
    // in its own state and at its own size.
    EXPECT_TRUE(eventually([&] { return !maximized(d) && desk.outerFrame(d).value_or(wa) != wa; }, 5,
                           [&] { return describe(desk.outerFrame(d)); }));
    EXPECT_FALSE(maximized(f));
    EXPECT_EQ(placer.placedCount(), honours ? 1u : 0u);
    placer.stop();
    if (honours) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), "PreMapNormal"), asked.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, PreMapPlacerTest,
                         ::testing::Values(WindowManager::openbox, WindowManager::icewm),
                         [](const auto& info) { return wmName(info.param); });

}  // namespace
}  // namespace ostrel::e2e
