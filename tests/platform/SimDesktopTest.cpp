// The simulated desktop answers the platform interfaces the way the scripted table says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/ManualClock.h"
#include "platform/sim/SimDesktop.h"

using namespace ostrel;

namespace {

// The maximize target of the tests: a 1440 × 900 primary display under a 25-point menu bar.
const Rect work(0, 25, 1440, 875);

// Works a simulated desktop from both sides: tests add displays, apps and windows and play the
// user through the desktop object, then read and write through the platform interfaces it hands
// out and check that both views agree. A window's behaviours are set when it is added and show in
// how it takes later writes and answers later reads. The fixture starts with one primary display
// and one editor app, and timed effects follow the manual clock that the tests advance.
struct SimDesktopTest : ::testing::Test {
    ManualClock clock;
    // Members are initialised in the order they are declared, so the clock must come before the
    // desktop built on it, and the desktop before the references taken from it.
    SimDesktop desk{clock};
    SimWindowAccess& ax = desk.windowAccess();
    SimWindowList& windowList = desk.windowList();
    SimWorkspace& workspace = desk.workspace();
    SimDisplays& displays = desk.displays();
    SimInput& input = desk.input();
    std::int32_t pid = 0;

    void SetUp() override {
        // Taking 25 points off the top of a 900-point display leaves 875, which makes this
        // display's usable area equal to the work rectangle the tests write.
        desk.addDisplay(SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25));
        pid = desk.addApp({"com.example.editor", "Editor"});
    }

    // The engine's way of writing a frame: position, size, position, as separate calls.
    void write(SimWindowId w, const Rect& r) {
        const Element e = desk.element(w);
        ax.setAttribute(e, "AXPosition", r.origin);
        ax.setAttribute(e, "AXSize", r.size);
        // This repeated position write makes each use of the helper three writes; the write counts
        // of 3 and 6 expected in the tests depend on it.
        ax.setAttribute(e, "AXPosition", r.origin);
    }

    // Position and size are two separate calls, so a window that vanishes between them gives no
    // frame rather than half of one. std::get would throw if an attribute came back with another
    // type, so this suits windows without oddly typed frame values.
    std::optional<Rect> read(SimWindowId w) {
        const Element e = desk.element(w);
        auto p = ax.copyAttribute(e, "AXPosition");
        if (!p) return std::nullopt;
        auto s = ax.copyAttribute(e, "AXSize");
        if (!s) return std::nullopt;
        return Rect(std::get<Point>(*p), std::get<Size>(*s));
    }
};

TEST_F(SimDesktopTest, SizeWritesPassThroughEachBehaviour) {
    struct Case {
        const char* name;
        SimWindow window;
        Rect expected;
    };
    // Differs from the work rectangle in both position and size, so a write that was ignored would
    // show in the result.
    const Rect start(100, 100, 800, 600);
    const std::vector<Case> cases = {
        {"takes any frame", SimWindow{.frame = start}, work},
        // 20 + 7·202 = 1434 ≤ 1440 < 1441 and 40 + 14·59 = 866 ≤ 875 < 880: the nearest cell fit,
        // rounded down.
        {"cell sized", SimWindow{.frame = start}.cellSized({20, 40}, {7, 14}), Rect(0, 25, 1434, 866)},
        {"clamped to a maximum", SimWindow{.frame = start}.clamped(std::nullopt, Size{1200, 2000}),
         Rect(0, 25, 1200, 875)},
        {"clamped to a minimum", SimWindow{.frame = start}.clamped(Size{1600, 100}, std::nullopt),
         Rect(0, 25, 1600, 875)},
        {"refuses to resize", SimWindow{.frame = start}.refusingResize(), Rect(0, 25, 800, 600)},
        {"overshoots", SimWindow{.frame = start}.overshooting(6, 3), Rect(0, 25, 1446, 878)},
        {"clamped, then in cells, then overshooting",
         SimWindow{.frame = start}
             .clamped(std::nullopt, Size{1000, 800})
             .cellSized({0, 0}, {300, 0})
             .overshooting(2, 0),
         Rect(0, 25, 902, 800)},
    };
    // The last case shows the order of the steps: 1440 × 875 is clamped to 1000 × 800, the width
    // falls to three steps of 300 = 900, and the overshoot of 2 makes it 902. The height has a
    // step of 0 and stays 800. A minimum of 1600 wins even though it is wider than the display.
    for (const auto& c : cases) {
        auto w = desk.addWindow(pid, c.window);
        write(w, work);
        EXPECT_EQ(desk.frameOf(w), c.expected) << c.name;
        EXPECT_EQ(read(w), c.expected) << c.name;
        // The count covers writes asked for, not writes that took effect: the window that refuses
        // to resize also reaches 3.
        EXPECT_EQ(desk.writeCount(w), 3u) << c.name;
    }
}

TEST_F(SimDesktopTest, CellSizedWindowKeepsItsCellFitWhenAskedAgain) {
    auto w = desk.addWindow(pid, SimWindow{}.cellSized({20, 40}, {7, 14}));
    write(w, work);
    // This is 1434 × 866 at (0, 25), the cell fit worked out in the previous test.
    const Rect fit = desk.frameOf(w);
    write(w, fit);  // a request that is already a cell fit is taken exactly
    EXPECT_EQ(desk.frameOf(w), fit);
    write(w, Rect(0, 25, fit.width() + 6.99, fit.height() + 13.99));  // just short of the next cell
    // 1434 + 6.99 = 1440.99 is still below the next width, 1441, and 866 + 13.99 = 879.99 is below
    // the next height, 880, so both round down to the same fit.
    EXPECT_EQ(desk.frameOf(w), fit);
}

TEST_F(SimDesktopTest, FightingWindowMovesBackToItsOwnFrame) {
    const Rect own(200, 150, 640, 480);
    auto later = desk.addWindow(pid, SimWindow{.frame = own}.fighting(0.1));
    auto atOnce = desk.addWindow(pid, SimWindow{.frame = own}.fighting(0));

    write(later, work);
    write(atOnce, work);
    EXPECT_EQ(read(later), work) << "the read-back right after the write sees the write";
    // With a delay of 0 the window has already gone back by the time the first read is made.
    EXPECT_EQ(read(atOnce), own);

    // Well past the 0.1 second delay, so the move back is due without any further write.
    clock.advance(0.75);
    EXPECT_EQ(read(later), own);
    EXPECT_EQ(desk.frameOf(later), own);

    // The frame the user gives it becomes the frame it fights for.
    const Rect moved(10, 40, 500, 400);
    desk.setFrame(later, moved);
    write(later, work);
    clock.advance(0.75);
    EXPECT_EQ(read(later), moved);
    // Two uses of the write helper at three calls each; the frame set on the user's behalf is not
    // counted.
    EXPECT_EQ(desk.writeCount(later), 6u);
}

TEST_F(SimDesktopTest, OffsetWindowReportsAnotherSpaceThanTheWindowList) {
    const Rect real(100, 100, 800, 600);
    auto w = desk.addWindow(pid, SimWindow{.frame = real}.offsetBy(0, 25));
    // Only the reported position is shifted, 100 + 25 = 125; the size is reported as it is.
    EXPECT_EQ(read(w), Rect(100, 125, 800, 600));
    auto list = windowList.onScreenWindows();
    ASSERT_TRUE(list && list->size() == 1);
    // The window list gives the real bounds, so for this window the two interfaces disagree by
    // exactly the offset.
    EXPECT_EQ((*list)[0].bounds, real);
    EXPECT_EQ((*list)[0].ownerPID, pid);
    EXPECT_EQ((*list)[0].layer, 0);

    write(w, work);  // writes place the real frame; the report stays offset from it
    EXPECT_EQ(desk.frameOf(w), work);
    // The write puts the real top edge at 25 and the report adds another 25, so reading back does
    // not return what was written.
    EXPECT_EQ(read(w), Rect(0, 50, 1440, 875));
}

TEST_F(SimDesktopTest, FailingAndWrongTypedAttributes) {
    // Failing one of the two attributes must leave the other readable.
    auto noSize = desk.addWindow(pid, SimWindow{}.failingSize());
    auto noPosition = desk.addWindow(pid, SimWindow{}.failingPosition());
    auto odd = desk.addWindow(pid, SimWindow{.title = "odd"});
    EXPECT_TRUE(ax.copyAttribute(desk.element(noSize), "AXPosition"));
    EXPECT_FALSE(ax.copyAttribute(desk.element(noSize), "AXSize"));
    EXPECT_FALSE(ax.copyAttribute(desk.element(noPosition), "AXPosition"));
    EXPECT_TRUE(ax.copyAttribute(desk.element(noPosition), "AXSize"));

    // A stored value takes the place of the window's own answer and comes back with the type it
    // was stored in, so a role can answer with an integer. This lets a test feed callers values of
    // an unexpected type.
    desk.storeAttribute(odd, "AXRole", std::int64_t{7});
    desk.storeAttribute(odd, "AXMinimized", std::int64_t{1});
    desk.failAttribute(odd, "AXTitle");
    const Element e = desk.element(odd);
    EXPECT_EQ(ax.copyAttribute(e, "AXRole"), AttributeValue{std::int64_t{7}});
    EXPECT_EQ(ax.copyAttribute(e, "AXMinimized"), AttributeValue{std::int64_t{1}});
    EXPECT_FALSE(ax.copyAttribute(e, "AXTitle"));
    // Attributes with nothing stored still answer from the window itself.
    EXPECT_EQ(ax.copyAttribute(e, "AXSubrole"), AttributeValue{std::string("AXStandardWindow")});
    // Clearing drops the forced failure, and the title given at creation shows again.
    desk.clearAttribute(odd, "AXTitle");
    EXPECT_EQ(ax.copyAttribute(e, "AXTitle"), AttributeValue{std::string("odd")});

    // Writes of the wrong type, and to an attribute that is not settable, fail and change nothing.
    auto fixed = desk.addWindow(pid, SimWindow{.frame = Rect(1, 2, 3, 4)}.fixedSize());
    // The position is settable here, so this write fails for its type alone; the next has the
    // right type and fails because the size is not settable.
    EXPECT_FALSE(ax.setAttribute(desk.element(fixed), "AXPosition", Size{5, 5}));
    EXPECT_FALSE(ax.setAttribute(desk.element(fixed), "AXSize", Size{5, 5}));
    EXPECT_FALSE(ax.isAttributeSettable(desk.element(fixed), "AXSize"));
    EXPECT_TRUE(ax.isAttributeSettable(desk.element(fixed), "AXPosition"));
    EXPECT_EQ(desk.frameOf(fixed), Rect(1, 2, 3, 4));
    // Refused writes are recorded too, in the order they were made, so index 1 is the size write.
    ASSERT_EQ(desk.writesTo(fixed).size(), 2u);
    EXPECT_FALSE(desk.writesTo(fixed)[1].accepted);
}

TEST_F(SimDesktopTest, WindowDisappearsBetweenTwoCalls) {
    auto w = desk.addWindow(pid, SimWindow{.frame = Rect(5, 6, 7, 8)}.disappearingAfter(1));
    const Element e = desk.element(w);
    // This read uses up the window's single call, so everything asked of the element afterwards
    // fails, its process ID included.
    EXPECT_TRUE(ax.copyAttribute(e, "AXPosition"));
    EXPECT_FALSE(ax.copyAttribute(e, "AXSize"));
    EXPECT_FALSE(ax.setAttribute(e, "AXSize", Size{1, 1}));
    EXPECT_FALSE(ax.processID(e));
    EXPECT_FALSE(desk.exists(w));
    auto listed = ax.copyAttribute(ax.applicationElement(pid), "AXWindows");
    ASSERT_TRUE(listed);
    // The application itself is still running, so it answers with an empty list instead of
    // failing.
    EXPECT_TRUE(std::get<std::vector<Element>>(*listed).empty());
    EXPECT_TRUE(windowList.onScreenWindows()->empty());
}

// A write is one call of the window, as a read is: a window with two calls left takes a write
// and answers one more read before it is gone.
TEST_F(SimDesktopTest, WriteCountsAsOneCallOfADisappearingWindow) {
    auto w = desk.addWindow(pid, SimWindow{}.disappearingAfter(2));
    const Element e = desk.element(w);
    EXPECT_TRUE(ax.setAttribute(e, "AXPosition", Point{0, 25}));
    EXPECT_EQ(ax.copyAttribute(e, "AXPosition"), AttributeValue(Point{0, 25}));
    // The write and the read before it used both calls.
    EXPECT_FALSE(ax.copyAttribute(e, "AXSize"));
    EXPECT_FALSE(desk.exists(w));
}

// The facts read at once agree with the facts composed attribute by attribute, stored and
// failing answers included, and cost the window one call.
TEST_F(SimDesktopTest, ReadWindowAgreesWithTheAttributeReadsInOneCall) {
    struct Case {
        const char* name;
        SimWindow window;
        // A present value is stored for the attribute, while an empty one makes the attribute
        // fail. The default initialiser lets most cases leave the list out.
        std::vector<std::pair<const char*, std::optional<AttributeValue>>> stored{};
    };
    const std::vector<Case> cases = {
        {"standard", SimWindow{.frame = Rect(1, 2, 300, 200), .title = "Notes"}},
        {"dialog, minimized", SimWindow{.minimized = true}.dialog()},
        {"floating, full screen, fixed size", SimWindow{.fullScreen = true}.floating().fixedSize()},
        {"cell sized and offset", SimWindow{}.cellSized({20, 40}, {7, 14}).offsetBy(0, 25)},
        {"no role", SimWindow{.role = std::nullopt}},
        {"no role, no position", SimWindow{.role = std::nullopt}.failingPosition()},
        {"no size", SimWindow{}.failingSize()},
        {"unknown subrole", SimWindow{.subrole = std::string("AXSystemDialog")}},
        {"stored odd types",
         SimWindow{.title = "odd"},
         {{"AXRole", AttributeValue{std::int64_t{7}}},
          {"AXMinimized", AttributeValue{std::int64_t{1}}},
          {"AXFullScreen", AttributeValue{0.5}},
          {"AXTitle", std::nullopt},
          {"AXSize", AttributeValue{std::string("wide")}}}},
    };
    for (const auto& c : cases) {
        auto w = desk.addWindow(pid, c.window);
        for (const auto& [attribute, value] : c.stored) {
            if (value)
                desk.storeAttribute(w, attribute, *value);
            else
                desk.failAttribute(w, attribute);
        }
        const Element e = desk.element(w);
        // The qualified name calls the base class version, bypassing the simulated window access's
        // own override, so the two ways of reading can be compared on the same window.
        const auto composed = ax.WindowAccess::readWindow(e);
        // Taken after the composed read, whose own calls would otherwise be counted against the
        // single read.
        const auto before = desk.readCount(w);
        const auto facts = ax.readWindow(e);
        EXPECT_EQ(desk.readCount(w), before + 1) << c.name;
        // A case may rightly give no facts at all; then both ways must give none, and there are no
        // fields left to compare.
        ASSERT_EQ(facts.has_value(), composed.has_value()) << c.name;
        if (!facts) continue;
        EXPECT_EQ(facts->kind, composed->kind) << c.name;
        EXPECT_EQ(facts->title, composed->title) << c.name;
        EXPECT_EQ(facts->minimized, composed->minimized) << c.name;
        EXPECT_EQ(facts->fullScreen, composed->fullScreen) << c.name;
        EXPECT_EQ(facts->movable, composed->movable) << c.name;
        EXPECT_EQ(facts->resizable, composed->resizable) << c.name;
        EXPECT_EQ(facts->frame, composed->frame) << c.name;
        EXPECT_EQ(facts->resizeIncrement, composed->resizeIncrement) << c.name;
    }

    auto last = desk.addWindow(pid, SimWindow{}.disappearingAfter(1));
    // One remaining call is enough for the full set of facts.
    EXPECT_TRUE(ax.readWindow(desk.element(last)));
    EXPECT_FALSE(ax.readWindow(desk.element(last))) << "gone after its one call";
}

TEST_F(SimDesktopTest, ApplicationWindowsAndWindowListOrder) {
    auto first = desk.addWindow(pid, {.title = "first"});
    auto second = desk.addWindow(pid, {.title = "second"});
    auto other = desk.addApp({"com.example.viewer", "Viewer"});
    auto third = desk.addWindow(other, SimWindow{.title = "third"}.floating());
    auto hidden = desk.addWindow(other, {.minimized = true});
    // New windows go in front, so raising the first one gives the order first, third, second.
    // Their owners are then pid, other, pid, which is what the window list is checked for below.
    desk.raise(first);

    auto windows = ax.copyAttribute(ax.applicationElement(pid), "AXWindows");
    ASSERT_TRUE(windows);
    EXPECT_EQ(std::get<std::vector<Element>>(*windows),
              (std::vector<Element>{desk.element(first), desk.element(second)}));
    EXPECT_EQ(ax.processID(desk.element(third)), other);
    EXPECT_EQ(ax.copyAttribute(desk.element(third), "AXSubrole"),
              AttributeValue{std::string("AXFloatingWindow")});

    auto list = windowList.onScreenWindows();
    ASSERT_TRUE(list);
    std::vector<std::int32_t> owners;
    for (const auto& entry : *list) owners.push_back(*entry.ownerPID);
    EXPECT_EQ(owners, (std::vector<std::int32_t>{pid, other, pid})) << "front to back, minimized left out";
    (void)hidden;

    desk.quitApp(other);
    // An application that has quit gives no answer at all, unlike a running one without windows,
    // which gives an empty list.
    EXPECT_FALSE(ax.copyAttribute(ax.applicationElement(other), "AXWindows"));
    EXPECT_FALSE(ax.copyAttribute(desk.element(third), "AXTitle"));
    // The viewer's windows went with it, leaving the editor's two.
    EXPECT_EQ(windowList.onScreenWindows()->size(), 2u);
    ASSERT_EQ(workspace.runningApplications().size(), 1u);
    EXPECT_EQ(workspace.runningApplications()[0].bundleIdentifier, "com.example.editor");
    desk.setWindowListAvailable(false);
    // An unavailable list is reported as no value, which callers must tell apart from an empty
    // desktop.
    EXPECT_FALSE(windowList.onScreenWindows());
}

TEST_F(SimDesktopTest, WorkspaceAnswersFromTheAppTable) {
    // Being installed and being running are independent here: the absent app runs but has no URL,
    // while the tool has a URL but is missing from the running applications.
    auto helper = desk.addApp({.bundleID = "com.example.helper", .policy = ActivationPolicy::accessory});
    desk.addApp({.bundleID = "com.example.absent", .name = "Absent", .installed = false});
    desk.addApp({.bundleID = "com.example.tool", .name = "Tool", .running = false});
    desk.setFrontmost(helper);

    const auto apps = workspace.runningApplications();
    ASSERT_EQ(apps.size(), 3u);  // the fixture's editor, the helper, the absent-but-running one
    EXPECT_EQ(apps[1].activationPolicy, ActivationPolicy::accessory);
    // The helper was added without a name and reports none.
    EXPECT_FALSE(apps[1].localizedName);
    EXPECT_EQ(workspace.frontmostApplication()->pid, helper);

    auto url = workspace.urlForApplication("com.example.tool");
    ASSERT_TRUE(url);
    EXPECT_EQ(workspace.displayNameAtPath(*url), "Tool");
    EXPECT_FALSE(workspace.urlForApplication("com.example.absent"));
    EXPECT_TRUE(workspace.openURL("https://example.org/help"));
    // Opened URLs are only recorded, so a test can check them afterwards.
    EXPECT_EQ(desk.openedURLs(), std::vector<std::string>{"https://example.org/help"});
}

TEST_F(SimDesktopTest, DisplaysInDisplaySpaceAndTheirAccessibilityFrames) {
    // The last argument is an inset at the bottom, so the usable height is 1440 - 30 = 1410.
    SimDisplay external = SimDisplay::withInsets(Rect(1440, 0, 2560, 1440), 0, 30);
    external.uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    external.widthMM = 597;
    external.scale = 2;
    SimDisplay unnumbered{.frame = Rect(-1920, 0, 1920, 1080), .noNumber = true};
    desk.addDisplay(external);
    desk.addDisplay(unnumbered);

    const auto screens = displays.screens();
    ASSERT_EQ(screens.size(), 3u);
    // Display space has y growing upward from the bottom of the primary display, so a menu bar at
    // the top shortens the usable frame but leaves its y at 0.
    EXPECT_EQ(screens[0].visibleFrame, Rect(0, 0, 1440, 875));
    EXPECT_EQ(screens[0].displayNumber, 1u);
    EXPECT_EQ(screens[1].displayNumber, 2u);
    EXPECT_EQ(screens[1].backingScaleFactor, 2);
    // A display without a number is still listed, so callers cannot count on having one.
    EXPECT_FALSE(screens[2].displayNumber);
    EXPECT_EQ(displays.displayUUID(2), external.uuid);
    EXPECT_FALSE(displays.displayUUID(1));
    EXPECT_EQ(displays.physicalSizeMM(2).width, 597);
    EXPECT_FALSE(displays.isBuiltIn(2));

    EXPECT_EQ(desk.visibleFrameAX(0), work);
    // Accessibility space has y growing downward from the top of the primary display, so y is the
    // primary height less the display's top edge: 900 - (0 + 1440) = -540.
    EXPECT_EQ(desk.frameAX(1), Rect(1440, -540, 2560, 1440));
    // The inset is at the bottom, so the top edge stays at -540 and only the height shrinks.
    EXPECT_EQ(desk.visibleFrameAX(1), Rect(1440, -540, 2560, 1410));

    int changes = 0;
    displays.setChangeHandler([&] { ++changes; });
    // Replaces the whole set in one step, so the handler runs once although three displays go and
    // one arrives.
    desk.changeDisplays({SimDisplay::withInsets(Rect(0, 0, 1920, 1080), 30)});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(desk.displayCount(), 1u);
    EXPECT_EQ(displays.mainScreen()->frame, Rect(0, 0, 1920, 1080));
}

TEST_F(SimDesktopTest, InputReachesTheMatchingMonitorsAndKeysFollowTheClock) {
    std::vector<std::string> events;
    auto down = input.addGlobalMonitor(InputEventType::leftMouseDown, [&] { events.push_back("down"); });
    // The returned handle is dropped here and in the next two calls, yet those monitors keep
    // receiving events; they are ended through removeMonitor, not by the handle's lifetime.
    input.addGlobalMonitor(InputEventType::leftMouseDragged, [&] { events.push_back("drag"); });
    input.addGlobalMonitor(InputEventType::leftMouseUp, [&] { events.push_back("up"); });
    input.addLocalMonitor(InputEventType::mouseMoved, [&] { events.push_back("menu move"); });
    ASSERT_TRUE(down);

    auto w = desk.addWindow(pid);
    // One drag sends press, drag and release in that order and leaves the window at the given
    // frame.
    desk.dragWindow(w, Rect(0, 25, 720, 875));
    desk.moveMouse({10, 10});  // no global mouse-moved monitor
    desk.moveMouse({20, 20}, SimInputTarget::ownSurface);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "drag", "up", "menu move"}));
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 720, 875));
    EXPECT_EQ(desk.writeCount(w), 0u) << "a user's drag is not a write";
    // The pointer follows moves over the program's own surface as well.
    EXPECT_EQ(displays.pointerLocation(), (Point{20, 20}));

    input.removeMonitor(*down);
    desk.pressMouse();
    // The count stays at the four events seen before, since the press no longer has a monitor.
    EXPECT_EQ(events.size(), 4u);
    desk.setMonitorsAvailable(false);
    EXPECT_FALSE(input.addGlobalMonitor(InputEventType::leftMouseDown, [] {}));

    desk.pressKey();
    clock.advance(1.5);
    // The key press is stamped with the manual clock, so advancing it by 1.5 is exactly the time
    // reported.
    EXPECT_DOUBLE_EQ(input.secondsSinceLastKeyDown(), 1.5);
}

}  // namespace
