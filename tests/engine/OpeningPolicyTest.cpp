// The opening decision over a published policy, and the policy's JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/OpeningPolicy.h"

namespace ostrel {
namespace {

// The work area spans x 0 to 1280 and y 30 to 800. The expected frames in the table below are
// worked out from these edges, so a change here means recomputing the centred rows.
const Rect kWork(0, 30, 1280, 770);

// The Wide frame reaches x 2000 and the Huge size is 5000 across, both past the 1280 of the work
// area, while Mail and Notes fit inside it. That is what separates their rows in the table.
OpeningPolicy fillingPolicy() {
    OpeningPolicy p;
    p.active = true;
    p.fillWorkArea = true;
    p.leaveAlone = {"org.example.Calc", "old-excluded"};
    p.frames = {{"org.example.Mail", Rect(100, 130, 800, 600)}, {"org.example.Wide", Rect(0, 30, 2000, 600)}};
    p.sizes = {{"org.example.Notes", Size{600, 400}}, {"org.example.Huge", Size{5000, 400}}};
    p.leaveUtilitiesAlone = true;
    return p;
}

// The baseline that fills: normal, resizable, with a known application and work area, and a small
// requested frame that does not look like an arrangement by the user. The rows start from this
// window and change just what they test.
OpeningWindow editor() {
    OpeningWindow w;
    w.appId = "org.example.Editor";
    w.normal = true;
    w.resizable = true;
    w.requested = Rect(0, 0, 484, 316);
    w.workArea = kWork;
    return w;
}

TEST(OpeningPolicyTest, DecidesEachWindowAsTheEngineWouldAtFirstSight) {
    using K = OpeningDecision::Kind;
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so a row can act on its
        // case through the two references alone.
        void (*change)(OpeningPolicy&, OpeningWindow&);
        K kind;
        // Compared for the fill and frame kinds; the empty value in the leaveAlone rows is not
        // checked.
        Rect frame;
    };
    // Notes at 600x400 is centred at x = (1280 - 600) / 2 = 340 and y = 30 + (770 - 400) / 2 =
    // 215. Huge is cut to 1280 wide first, which puts it at x 0, and its height of 400 gives the
    // same y. An oversized frame is treated differently from an oversized size: Wide is neither
    // cut nor filled, but left alone.
    const Case cases[] = {
        {"an ordinary window fills the work area", [](OpeningPolicy&, OpeningWindow&) {}, K::fillWorkArea,
         kWork},
        {"paused or untrusted: nothing",
         [](OpeningPolicy& p, OpeningWindow&) { p.active = false; },
         K::leaveAlone,
         {}},
        {"no fill rule: nothing",
         [](OpeningPolicy& p, OpeningWindow&) { p.fillWorkArea = false; },
         K::leaveAlone,
         {}},
        {"unknown application", [](OpeningPolicy&, OpeningWindow& w) { w.appId.clear(); }, K::leaveAlone, {}},
        {"a dialog", [](OpeningPolicy&, OpeningWindow& w) { w.normal = false; }, K::leaveAlone, {}},
        {"fixed size", [](OpeningPolicy&, OpeningWindow& w) { w.resizable = false; }, K::leaveAlone, {}},
        {"full screen", [](OpeningPolicy&, OpeningWindow& w) { w.fullScreen = true; }, K::leaveAlone, {}},
        {"no work area known",
         [](OpeningPolicy&, OpeningWindow& w) { w.workArea = Rect(); },
         K::leaveAlone,
         {}},
        {"excluded application",
         [](OpeningPolicy&, OpeningWindow& w) { w.appId = "org.example.Calc"; },
         K::leaveAlone,
         {}},
        {"excluded under its earlier identifier",
         [](OpeningPolicy&, OpeningWindow& w) { w.earlierAppId = "old-excluded"; },
         K::leaveAlone,
         {}},
        {"a utility by its categories",
         [](OpeningPolicy&, OpeningWindow& w) { w.utility = true; },
         K::leaveAlone,
         {}},
        {"a utility when utilities are not centred",
         [](OpeningPolicy& p, OpeningWindow& w) {
             // Both changes are needed: with the policy flag still on, a utility is left alone, as
             // the row before shows.
             p.leaveUtilitiesAlone = false;
             w.utility = true;
         },
         K::fillWorkArea, kWork},
        {"asks for the left half: the user's arrangement",
         [](OpeningPolicy&, OpeningWindow& w) { w.requested = Rect(0, 30, 640, 770); },
         K::leaveAlone,
         {}},
        {"a frame for the application",
         [](OpeningPolicy&, OpeningWindow& w) { w.appId = "org.example.Mail"; }, K::frame,
         Rect(100, 130, 800, 600)},
        {"a frame beyond the work area is not used",
         [](OpeningPolicy&, OpeningWindow& w) { w.appId = "org.example.Wide"; },
         K::leaveAlone,
         {}},
        {"a size, centred in the work area",
         [](OpeningPolicy&, OpeningWindow& w) { w.appId = "org.example.Notes"; }, K::frame,
         Rect(340, 215, 600, 400)},
        {"a size wider than the work area is cut to it",
         [](OpeningPolicy&, OpeningWindow& w) { w.appId = "org.example.Huge"; }, K::frame,
         Rect(0, 215, 1280, 400)},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so that one row's change cannot leak into the next.
        OpeningPolicy policy = fillingPolicy();
        OpeningWindow window = editor();
        c.change(policy, window);
        const OpeningDecision d = decideOpening(policy, window);
        EXPECT_EQ(d.kind, c.kind) << c.what << " (" << d.reason << ")";
        if (d.kind != K::leaveAlone) {
            EXPECT_EQ(d.frame, c.frame) << c.what;
        }
    }
}

TEST(OpeningPolicyTest, JsonCarriesWhatTheAgentIsTold) {
    OpeningPolicy p = fillingPolicy();
    // The byte FF cannot occur in valid UTF-8, and nlohmann::json throws on such a string when it
    // serialises with its default error handling.
    p.leaveAlone.insert(std::string("bad\xff", 4));  // any client may name itself anything
    const auto j = nlohmann::json::parse(openingPolicyJson(p));
    EXPECT_EQ(j.at("active"), true);
    EXPECT_EQ(j.at("fillWorkArea"), true);
    EXPECT_EQ(j.at("leaveAlone").size(), 3u);
    // EF BF BD is U+FFFD, the replacement character. The identifiers come out in sorted order, so
    // the bad one is at 0, old-excluded at 1 and org.example.Calc at 2.
    EXPECT_EQ(j.at("leaveAlone").at(0), "bad\xef\xbf\xbd") << "replaced, not thrown or dropped";
    EXPECT_EQ(j.at("leaveAlone").at(2), "org.example.Calc");
    // Parsed values are compared rather than text, so key order and number formatting do not
    // matter.
    EXPECT_EQ(j.at("frames").at("org.example.Mail"),
              nlohmann::json::parse(R"({"x":100.0,"y":130.0,"width":800.0,"height":600.0})"));
    EXPECT_EQ(j.at("sizes").at("org.example.Notes"),
              nlohmann::json::parse(R"({"width":600.0,"height":400.0})"));
    // The flag is true in this policy, so its absence is not a matter of skipping false values.
    EXPECT_FALSE(j.contains("leaveUtilitiesAlone")) << "the agent's protocol has no such field";

    // Empty collections must still be written as {} and [], because a default nlohmann::json value
    // would come out as null.
    const auto empty = nlohmann::json::parse(openingPolicyJson(OpeningPolicy{}));
    EXPECT_EQ(empty.at("active"), false);
    EXPECT_TRUE(empty.at("frames").is_object());
    EXPECT_TRUE(empty.at("leaveAlone").is_array());
}

}  // namespace
}  // namespace ostrel
