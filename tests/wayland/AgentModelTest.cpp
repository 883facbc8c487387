// What the seams read after the agent's events: window facts in window space, applications by
// process, screens in display space with ids that survive restarts, and the user's hand.
#include <gtest/gtest.h>

#include "platform/wayland/AgentModel.h"
#include "platform/wayland/Coordinates.h"

namespace ostrel {
namespace {

using namespace agent;

// Feeds batches of agent events to an AgentModel and checks both its getters and the effects that
// apply() returns. Frames go in as compositor coordinates; windows come out relative to the
// primary output's top-left, screens with y measured upwards from the primary's bottom. The
// TwoOutputs tests start from a fresh model whose outputs SetUp has already applied, since the
// conversions need a primary. Tests reach a window through handleOf() with the id its report
// carried. The Coordinates tests call the conversion and identity functions without a model.
Window window(std::string id, std::string appId, std::int32_t pid, Rect frame, std::string type = "normal") {
    Window w;
    w.id = std::move(id);
    w.appId = std::move(appId);
    w.pid = pid;
    w.frame = frame;
    w.type = std::move(type);
    w.movable = w.resizable = true;
    return w;
}

Output output(std::string id, std::string name, Rect geometry, Rect workArea, bool primary) {
    return Output{std::move(id), std::move(name), geometry, workArea, 1.0, primary};
}

// Two outputs side by side, the primary on the right (its top-left is window space's origin).
struct TwoOutputs : testing::Test {
    // The lookup knows one application only; for other ids it returns empty details, which lets a
    // test see the name fall back to the application id.
    AgentModel model{[](const std::string& appId) {
        AgentModel::AppDetails d;
        if (appId == "org.gnome.Calculator") d = {"Calculator", {"Utility", "Calculator"}};
        return d;
    }};
    // The primary is listed second and starts at x 1280, so neither the list order nor an
    // untranslated coordinate can pass for the right answer.
    void SetUp() override {
        model.apply({OutputsChanged{
            {output("Acme X 1", "DP-1", Rect(0, 0, 1280, 1024), Rect(0, 0, 1280, 1024), false),
             output("HDMI-A-1", "HDMI-A-1", Rect(1280, 0, 1920, 1080), Rect(1280, 30, 1920, 1050), true)}}});
    }
};

TEST_F(TwoOutputs, ScreensArePrimaryFirstInDisplaySpace) {
    const auto screens = model.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(screens[0].visibleFrame, Rect(0, 0, 1920, 1050));  // a top panel of 30 leaves y 0..1050 up
    // x is 0 - 1280 = -1280; y is the primary's bottom less this output's bottom, 1080 - 1024 =
    // 56.
    EXPECT_EQ(screens[1].frame, Rect(-1280, 56, 1280, 1024));    // its bottom 56 above the primary's
    EXPECT_EQ(screens[0].displayNumber, displayNumber("HDMI-A-1"));
    // The number a screen carries must lead back to the UUID made from the same output id.
    EXPECT_EQ(model.uuidOf(*screens[1].displayNumber), displayUUID("Acme X 1"));
    EXPECT_EQ(model.primaryGeometry(), Rect(1280, 0, 1920, 1080));
}

TEST_F(TwoOutputs, WindowFramesAreInWindowSpace) {
    model.apply({WindowChanged{window("w1", "org.kde.kate", 10, Rect(100, 50, 800, 600))}});
    const Element e{nullptr, model.handleOf("w1")};
    const auto facts = model.facts(e.id);
    ASSERT_TRUE(facts);
    // Only the primary's origin is subtracted, with no flip: x is 100 - 1280 = -1180 and y is 50 -
    // 0 = 50. The next two checks get the compositor's frame back, by conversion and from the
    // model.
    EXPECT_EQ(facts->frame, Rect(-1180, 50, 800, 600));
    EXPECT_EQ(fromWindowSpace(*facts->frame, *model.primaryGeometry()), Rect(100, 50, 800, 600));
    EXPECT_EQ(model.compositorFrame(e.id), Rect(100, 50, 800, 600));
}

TEST_F(TwoOutputs, KindsFollowTypeAndParent) {
    struct Case {
        const char* type;
        bool transient;
        WindowKind kind;
    };
    // The transient flag matters for a normal window, which it turns into a dialog. A type the
    // model does not know, such as "what", ends as other.
    const Case cases[] = {
        {"normal", false, WindowKind::standard},    {"normal", true, WindowKind::dialog},
        {"dialog", false, WindowKind::dialog},      {"utility", false, WindowKind::floating},
        {"toolbar", false, WindowKind::floating},   {"dock", false, WindowKind::other},
        {"splash", false, WindowKind::other},       {"menu", false, WindowKind::other},
        {"notification", false, WindowKind::other}, {"what", false, WindowKind::other},
    };
    for (const Case& c : cases) {
        Window w = window("k", "app", 1, Rect(0, 0, 1, 1), c.type);
        w.transient = c.transient;
        EXPECT_EQ(AgentModel::kindOf(w), c.kind) << c.type << (c.transient ? " transient" : "");
    }
}

TEST_F(TwoOutputs, ApplicationsGroupWindowsByProcess) {
    // The two windows of process 7 are reported with another application's window between them, so
    // grouping cannot lean on adjacent reports. Pid 0 stands for an unknown process, and the two
    // such windows share an empty application id as well.
    const auto effects = model.apply({
        WindowChanged{window("a1", "org.gnome.Calculator", 7, Rect(0, 0, 300, 400))},
        WindowChanged{window("b1", "org.kde.kate", 8, Rect(0, 0, 300, 400))},
        WindowChanged{window("a2", "org.gnome.Calculator", 7, Rect(0, 0, 300, 400), "dialog")},
        WindowChanged{window("u1", "", 0, Rect(0, 0, 300, 400))},
        WindowChanged{window("u2", "", 0, Rect(0, 0, 300, 400))},
        ActiveChanged{"b1"},
    });
    EXPECT_TRUE(effects.windowAppeared);
    const auto apps = model.applications();
    // Five windows make four applications: process 7 with two windows, process 8 with one, and one
    // for each window of unknown process.
    ASSERT_EQ(apps.size(), 4u);  // an unknown process is an application per window
    EXPECT_EQ(apps[0].pid, 7);
    EXPECT_EQ(apps[0].bundleIdentifier, "org.gnome.Calculator");
    EXPECT_EQ(apps[0].localizedName, "Calculator");
    EXPECT_EQ(apps[0].categories, (std::vector<std::string>{"Utility", "Calculator"}));
    EXPECT_EQ(apps[1].localizedName, "org.kde.kate");
    // Made-up pids start at syntheticPidBase, and the two must differ, or the unknown windows
    // would merge into one application.
    EXPECT_GE(apps[2].pid, AgentModel::syntheticPidBase);
    EXPECT_NE(apps[2].pid, apps[3].pid);
    // Handles come in the order the windows were reported, and the dialog counts as well as the
    // normal window.
    EXPECT_EQ(model.windowsOf(7), (std::vector<std::uint64_t>{model.handleOf("a1"), model.handleOf("a2")}));
    EXPECT_EQ(model.frontmost()->pid, 8);
    EXPECT_TRUE(model.isActive(model.handleOf("b1")));
}

TEST_F(TwoOutputs, AReportReplacesEveryFactAndAClosedWindowIsGone) {
    model.apply({WindowChanged{window("w", "app", 3, Rect(0, 0, 300, 400))}});
    Window again = window("w", "app", 3, Rect(1280, 30, 1920, 1050));
    again.minimized = true;
    // The helper sets resizable to true, so the false expected below can come only from the equal
    // size limits.
    again.minSize = again.maxSize = Size{640, 480};
    const auto effects = model.apply({WindowChanged{again}});
    // A second report for a known id updates that window and does not count as an appearance.
    EXPECT_FALSE(effects.windowAppeared);
    const auto facts = model.facts(model.handleOf("w"));
    EXPECT_TRUE(facts->minimized);
    EXPECT_FALSE(facts->resizable);  // its least and greatest sizes agree
    EXPECT_EQ(facts->frame, Rect(0, 30, 1920, 1050));
    model.apply({WindowClosed{"w"}});
    EXPECT_FALSE(model.facts(model.handleOf("w")));
    // An application lasts only as long as it has a window.
    EXPECT_TRUE(model.applications().empty());
}

TEST_F(TwoOutputs, EffectsCarryTheUserHandAnswersAndSyncsInOrder) {
    model.apply({WindowChanged{window("w", "app", 3, Rect(0, 0, 300, 400))}});
    // One batch mixes all the kinds, so each must land in its own list: start and finish become
    // true and false in userHand, and the answer keeps its request number 5.
    const auto effects =
        model.apply({MoveResizeStarted{"w", false}, FrameApplied{5, "w", Rect(1280, 0, 10, 10)},
                     MoveResizeFinished{"w"}, Synced{4}, PlacedOnOpen{"w", Rect(1280, 30, 500, 500)}});
    EXPECT_EQ(effects.userHand, (std::vector<bool>{true, false}));
    ASSERT_EQ(effects.applied.size(), 1u);
    EXPECT_EQ(effects.applied[0].request, 5u);
    EXPECT_EQ(effects.synced, (std::vector<std::uint64_t>{4}));
    // The placement comes last in the batch, so its frame is the one that stands, not the 10 by 10
    // frame applied earlier.
    EXPECT_EQ(model.compositorFrame(model.handleOf("w")), Rect(1280, 30, 500, 500));
}

TEST_F(TwoOutputs, ResetForgetsEverythingButKeepsHandlesDistinct) {
    model.apply({WindowChanged{window("w", "app", 3, Rect(0, 0, 300, 400))}, ActiveChanged{"w"}});
    const auto before = model.handleOf("w");
    model.reset();
    EXPECT_TRUE(model.screens().empty());
    EXPECT_FALSE(model.frontmost());
    EXPECT_FALSE(model.facts(before));
    // A handle kept from before the reset must not come to mean another window.
    EXPECT_NE(model.handleOf("x"), before);
}

TEST(AgentModelOutputs, ExactlyOnePrimaryWhateverTheAgentSays) {
    struct Case {
        bool firstPrimary, secondPrimary;
        const char* expectedFirst;
    };
    // With no primary claimed the first output is taken, with two the first claimant wins, and a
    // single claim is honoured even in second place. The primary is read off as the front of
    // screens().
    const Case cases[] = {{false, false, "A"}, {true, true, "A"}, {false, true, "B"}};
    for (const Case& c : cases) {
        AgentModel model;
        model.apply({OutputsChanged{
            {output("A", "A", Rect(0, 0, 100, 100), Rect(0, 0, 100, 100), c.firstPrimary),
             output("B", "B", Rect(100, 0, 100, 100), Rect(100, 0, 100, 100), c.secondPrimary)}}});
        EXPECT_EQ(model.screens().front().displayNumber, displayNumber(c.expectedFirst));
    }
}

TEST(Coordinates, DisplaySpaceFlipsAboutThePrimarysBottom) {
    struct Case {
        Rect compositor, primary, display;
    };
    // x loses the primary's left edge, and y is the primary's bottom less the rectangle's bottom.
    // In the last row the primary's bottom is -200 + 800 = 600 and the rectangle's is 100, so y is
    // 500; x is 0 + 500 = 500.
    const Case cases[] = {
        {Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1080)},
        {Rect(0, 0, 1920, 40), Rect(0, 0, 1920, 1080), Rect(0, 1040, 1920, 40)},  // a top panel
        {Rect(1920, 0, 1280, 1024), Rect(0, 0, 1920, 1080), Rect(1920, 56, 1280, 1024)},
        {Rect(0, 1080, 1920, 1080), Rect(0, 0, 1920, 1080), Rect(0, -1080, 1920, 1080)},  // below the primary
        {Rect(0, 0, 100, 100), Rect(-500, -200, 1000, 800), Rect(500, 500, 100, 100)},
    };
    for (const Case& c : cases) EXPECT_EQ(toDisplaySpace(c.compositor, c.primary), c.display);
}

TEST(Coordinates, OutputIdsAreStableAndDistinct) {
    EXPECT_EQ(displayNumber("Dell U2720Q 5XK"), displayNumber("Dell U2720Q 5XK"));
    EXPECT_NE(displayNumber("DP-1"), displayNumber("DP-2"));
    // Even an empty id must give a number other than 0.
    EXPECT_NE(displayNumber(""), 0u);
    const std::string uuid = displayUUID("Dell U2720Q 5XK");
    EXPECT_EQ(uuid, displayUUID("Dell U2720Q 5XK"));
    // The ids differ in their last character only, so the whole id has to count.
    EXPECT_NE(uuid, displayUUID("Dell U2720Q 5XL"));
    // The text has the usual UUID shape: 36 characters, hyphens after 8, 4, 4 and 4 digits, and
    // upper-case hexadecimal. The size is asserted first because the loop indexes into the string.
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(uuid[i], '-');
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    EXPECT_TRUE(isBuiltInConnector("eDP-1"));
    EXPECT_FALSE(isBuiltInConnector("DP-1"));
}

}  // namespace
}  // namespace ostrel
