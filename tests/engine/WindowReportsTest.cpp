// The engine's account of each window: how it is handled and why, as `ostrel windows` shows it.
#include <algorithm>

#include "engine/EngineFixture.h"

namespace ostrel {
namespace {

// Checks the accounts that windowReports() gives of windows on the simulated desktop. A test adds
// applications and windows, sets preferences, runs tick(), takes the reports and looks up single
// ones by window id through reportFor. Handling is compared exactly but the reason only by a
// fragment, so the rest of its wording may change. The tick has to come before the reports are
// taken, because a window no tick has met is still reported as notYetPlaced.
class WindowReportsTest : public EngineFixture {
protected:
    // The result points into the vector passed in, so callers keep that vector in a named local
    // while they use it. A window without a report gives nullptr.
    const WindowReport* reportFor(const std::vector<WindowReport>& reports, SimWindowId w) {
        const auto id = desk.element(w).id;
        const auto found =
            std::find_if(reports.begin(), reports.end(), [id](const auto& r) { return r.windowID == id; });
        return found == reports.end() ? nullptr : &*found;
    }
};

TEST_F(WindowReportsTest, eachWindowIsReportedWithItsHandlingAndAReasonAndReadingChangesNothing) {
    const auto editorApp = addApp("org.example.Editor");
    auto maximized = desk.addWindow(editorApp, SimWindow{.title = "notes.txt"});
    auto arranged = desk.addWindow(editorApp, SimWindow{.frame = Rect(0, 25, 720, 875)});  // left half
    auto minimized = desk.addWindow(editorApp, SimWindow{.minimized = true});
    auto dialog = desk.addWindow(editorApp, SimWindow{.subrole = std::string("AXDialog")});
    auto fixedSize = desk.addWindow(addApp("org.example.Fixed"), SimWindow{.sizeSettable = false});
    auto excluded = desk.addWindow(addApp("org.example.Skipped"));
    auto self = desk.addWindow(addApp(selfID));
    engine().setTopCenterMode(false);
    engine().toggleExclusion("org.example.Skipped");

    const auto beforeTick = engine().windowReports();
    ASSERT_NE(reportFor(beforeTick, maximized), nullptr);
    EXPECT_EQ(reportFor(beforeTick, maximized)->handling, WindowReport::Handling::notYetPlaced);
    // Kept to show later that the tick did move this window; otherwise an unchanged frame after
    // the last call would prove little.
    const Rect untouched = desk.frameOf(maximized);

    tick();
    const auto reports = engine().windowReports();
    struct Case {
        SimWindowId window;
        WindowReport::Handling handling;
        const char* reasonHolds;
    };
    using H = WindowReport::Handling;
    for (const auto& c : {Case{maximized, H::maximized, "fills its monitor's work area"},
                          Case{arranged, H::userArranged, "screen edge or half"},
                          Case{minimized, H::notApplicationWindow, "minimized"},
                          Case{dialog, H::notApplicationWindow, "not an ordinary application window"},
                          Case{fixedSize, H::cannotFill, "size cannot be changed"},
                          Case{excluded, H::excluded, "you excluded this application"}}) {
        const auto* report = reportFor(reports, c.window);
        // Leaves the test before the null pointer is read below, and names the failing case by its
        // expected reason.
        ASSERT_NE(report, nullptr) << c.reasonHolds;
        EXPECT_EQ(report->handling, c.handling) << handlingName(report->handling) << ": " << report->reason;
        EXPECT_NE(report->reason.find(c.reasonHolds), std::string::npos) << report->reason;
    }
    EXPECT_EQ(reportFor(reports, maximized)->title, "notes.txt");
    EXPECT_EQ(reportFor(reports, maximized)->applicationID, "org.example.Editor");
    // Left out of the list altogether, unlike the excluded application's window, which is listed
    // with its reason.
    EXPECT_EQ(reportFor(reports, self), nullptr) << "the program's own windows are not listed";

    // Asking again neither writes a window nor changes its state.
    const Rect placed = desk.frameOf(maximized);
    EXPECT_NE(placed, untouched);
    // The count also catches a write that sets the same frame again, which comparing frames would
    // miss.
    const auto writes = desk.writeCount(maximized);
    engine().windowReports();
    EXPECT_EQ(desk.writeCount(maximized), writes);
    EXPECT_EQ(desk.frameOf(maximized), placed);
}

// The account reads an application's rules as the tick does: what its categories say counts.
TEST_F(WindowReportsTest, applicationsKnownByTheirCategoriesAreReportedAsTheTickHandlesThem) {
    auto calculator = desk.addWindow(
        desk.addApp(
            SimApp{.bundleID = "org.example.Calc", .name = "Calc", .categories = {"Utility", "Calculator"}}),
        SimWindow{});
    auto terminal = desk.addWindow(
        desk.addApp(SimApp{
            .bundleID = "org.example.Term", .name = "Term", .categories = {"System", "TerminalEmulator"}}),
        SimWindow{});
    // Both windows are default ones and share these settings and one tick, so the different
    // outcomes come from the applications: the calculator is centred, the terminal maximized.
    engine().setTopCenterMode(true);
    engine().setFocusSizeBigDisplays(false);
    tick();
    const auto reports = engine().windowReports();
    ASSERT_NE(reportFor(reports, calculator), nullptr);
    EXPECT_EQ(reportFor(reports, calculator)->handling, WindowReport::Handling::centred)
        << reportFor(reports, calculator)->reason;
    EXPECT_NE(reportFor(reports, calculator)->reason.find("a small utility"), std::string::npos)
        << reportFor(reports, calculator)->reason;
    ASSERT_NE(reportFor(reports, terminal), nullptr);
    EXPECT_EQ(reportFor(reports, terminal)->handling, WindowReport::Handling::maximized)
        << reportFor(reports, terminal)->reason;
    // An application without categories can be maximized too, so the handling alone would not show
    // that the category was read; the reason does.
    EXPECT_NE(reportFor(reports, terminal)->reason.find("character cell"), std::string::npos)
        << reportFor(reports, terminal)->reason;
}

}  // namespace
}  // namespace ostrel
