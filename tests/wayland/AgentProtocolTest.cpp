// The agent's JSON text as the program reads it, the commands as it writes them, and the
// caller check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/wayland/AgentProtocol.h"
#include "platform/wayland/CallerCheck.h"

namespace ostrel::agent {
namespace {

// Checks the agent's JSON in both directions: arrays of events decoded into typed values, and
// commands encoded to text, along with the opening hello and the verdict on a caller. Event tests
// go through decode(), which gathers the problems found and hands them over only when the test
// asks. Tests then pick an event with std::get, which throws on another kind and so checks the
// kind too. Encoded text is parsed again before it is compared, so key order and spacing do not
// matter.
std::vector<Event> decode(const std::string& text, std::vector<std::string>* problemsOut = nullptr) {
    std::vector<std::string> problems;
    auto events = decodeEvents(text, problems);
    if (problemsOut) *problemsOut = problems;
    return events;
}

TEST(AgentProtocol, DecodesAFullWindowReport) {
    const auto events = decode(R"([{"event":"window","window":{
        "id":"{a1}","appId":"org.kde.kate","resourceClass":"kate","resourceName":"kate","title":"Notes",
        "pid":4242,"xwayland":true,"transient":false,"type":"normal",
        "frame":{"x":10,"y":20,"width":800,"height":600},"minimized":false,"fullScreen":true,
        "maximized":false,"movable":true,"resizable":true,"minSize":{"width":200,"height":100},
        "output":"Dell U2720Q 123"}}])");
    // Asserted rather than expected, since the lines below index into the list.
    ASSERT_EQ(events.size(), 1u);
    const auto& w = std::get<WindowChanged>(events[0]).window;
    EXPECT_EQ(w.id, "{a1}");
    EXPECT_EQ(w.appId, "org.kde.kate");
    EXPECT_EQ(w.pid, 4242);
    EXPECT_TRUE(w.xwayland);
    EXPECT_TRUE(w.fullScreen);
    EXPECT_EQ(w.frame, Rect(10, 20, 800, 600));
    EXPECT_EQ(w.minSize, (Size{200, 100}));
    // The report gives minSize but no maxSize; a size left out stays empty instead of becoming 0
    // by 0.
    EXPECT_FALSE(w.maxSize);
    EXPECT_EQ(w.output, "Dell U2720Q 123");
}

TEST(AgentProtocol, DecodesEachEventKindInOrder) {
    const auto events = decode(R"([
        {"event":"closed","id":"w1"},
        {"event":"active","id":""},
        {"event":"moveResizeStarted","id":"w2","op":"resize"},
        {"event":"moveResizeFinished","id":"w2"},
        {"event":"applied","request":7,"id":"w3","frame":null},
        {"event":"applied","request":8,"id":"w3","frame":{"x":0,"y":0,"width":5,"height":6}},
        {"event":"placedOnOpen","id":"w4","frame":{"x":1,"y":2,"width":3,"height":4}},
        {"event":"synced","token":99},
        {"event":"outputs","outputs":[{"id":"A B C","name":"DP-1","geometry":{"x":0,"y":0,"width":1920,"height":1080},
          "workArea":{"x":0,"y":0,"width":1920,"height":1040},"scale":1.5,"primary":true}]}])");
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(std::get<WindowClosed>(events[0]).id, "w1");
    // An empty id is a valid answer here, while a window report with an empty id is refused as
    // malformed.
    EXPECT_EQ(std::get<ActiveChanged>(events[1]).id, "");
    EXPECT_TRUE(std::get<MoveResizeStarted>(events[2]).resize);
    EXPECT_EQ(std::get<MoveResizeFinished>(events[3]).id, "w2");
    // A null frame still makes an event, with the request answered and no frame in it. The next
    // event, for the same window, carries one.
    EXPECT_FALSE(std::get<FrameApplied>(events[4]).frame);
    EXPECT_EQ(std::get<FrameApplied>(events[5]).request, 8u);
    EXPECT_EQ(std::get<FrameApplied>(events[5]).frame, Rect(0, 0, 5, 6));
    EXPECT_EQ(std::get<PlacedOnOpen>(events[6]).frame, Rect(1, 2, 3, 4));
    EXPECT_EQ(std::get<Synced>(events[7]).token, 99u);
    const auto& o = std::get<OutputsChanged>(events[8]).outputs.at(0);
    EXPECT_EQ(o.id, "A B C");
    EXPECT_EQ(o.workArea, Rect(0, 0, 1920, 1040));
    EXPECT_DOUBLE_EQ(o.scale, 1.5);
    EXPECT_TRUE(o.primary);
}

// A bad event is skipped and said; the events around it survive.
TEST(AgentProtocol, SkipsMalformedEventsAndKeepsTheRest) {
    struct Case {
        const char* bad;
        const char* problem;
    };
    // Each row breaks one thing and names a fragment that the problem text must contain. A field
    // of the wrong type costs the whole event, as with "minimized" given as text, and a request
    // number must be whole and not negative, so -1 and 1.5 both fail.
    const Case cases[] = {
        {R"({"event":"teleport","id":"x"})", "unknown event"},
        {R"({"event":"closed"})", "no id"},
        {R"({"event":"closed","id":5})", "not text"},
        {R"({"event":"window","window":{"id":""}})", "empty"},
        {R"({"event":"window","window":{"id":"w","frame":{"x":"0","y":0,"width":1,"height":1}}})",
         "not a number"},
        {R"({"event":"window","window":{"id":"w","frame":{"x":0,"y":0,"width":-1,"height":1}}})", "negative"},
        {R"({"event":"window","window":{"id":"w","minimized":"yes"}})", "truth value"},
        {R"({"event":"applied","request":-1,"id":"w"})", "not a count"},
        {R"({"event":"applied","request":1.5,"id":"w"})", "not a count"},
        {R"({"event":"moveResizeStarted","id":"w","op":"spin"})", "neither"},
        {R"({"event":"outputs","outputs":{}})", "not a list"},
        {R"("window")", "not an object"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        // The bad event sits between two good ones. Two events left, the second with token 2, show
        // that decoding went on past it.
        const auto events = decode(
            std::string(R"([{"event":"synced","token":1},)") + c.bad + R"(,{"event":"synced","token":2}])",
            &problems);
        ASSERT_EQ(events.size(), 2u) << c.bad;
        EXPECT_EQ(std::get<Synced>(events[1]).token, 2u) << c.bad;
        // One bad event must give exactly one problem, not a chain of them.
        ASSERT_EQ(problems.size(), 1u) << c.bad;
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << c.bad << ": " << problems[0];
    }
}

TEST(AgentProtocol, TextThatIsNoArrayYieldsNothing) {
    // Some of these do not parse at all, while "{}" and "null" are valid JSON of the wrong kind.
    // Both sorts end the same way: no events, one problem, and no exception out of the decoder.
    for (const char* text : {"", "{}", "[", "null", "\xff\xfe"}) {
        std::vector<std::string> problems;
        EXPECT_TRUE(decode(text, &problems).empty()) << text;
        EXPECT_EQ(problems.size(), 1u) << text;
    }
}

TEST(AgentProtocol, AnUnknownPidIsZeroAndNeverNegative) {
    // Unlike the malformed fields above, an unusable pid does not cost the window: the event is
    // kept and the pid becomes 0. The values cover a negative number, a fraction, one too large
    // for 32 bits (1e12) and null.
    for (const char* pid : {"0", "-5", "3.5", "1e12", "null"}) {
        const auto events =
            decode(std::string(R"([{"event":"window","window":{"id":"w","pid":)") + pid + "}}]");
        ASSERT_EQ(events.size(), 1u) << pid;
        EXPECT_EQ(std::get<WindowChanged>(events[0]).window.pid, 0) << pid;
    }
}

TEST(AgentProtocol, HelloNeedsACompositorAndAProtocol) {
    const auto hello = decodeHello(R"({"compositor":"kwin","version":"5.27.5","protocol":1})");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->compositor, "kwin");
    EXPECT_EQ(hello->protocol, 1);
    // Leaving out either the compositor or the protocol makes the hello invalid, as does JSON that
    // is not an object.
    EXPECT_FALSE(decodeHello(R"({"version":"5.27.5","protocol":1})"));
    EXPECT_FALSE(decodeHello(R"({"compositor":"kwin"})"));
    EXPECT_FALSE(decodeHello("[]"));
    // The answer is compared as parsed JSON, so only its content counts.
    EXPECT_EQ(nlohmann::json::parse(helloAnswer()), nlohmann::json::parse(R"({"protocol":1})"));
}

TEST(AgentProtocol, EncodesCommandsAsTheAgentReadsThem) {
    OpeningPolicy policy;
    policy.active = true;
    policy.leaveAlone = {"org.gnome.Calculator"};
    // The fractions show the rounding to whole numbers: 300.4 is written as 300 and 400.6 as 401.
    policy.frames["org.kde.kate"] = Rect(10, 20, 300.4, 400.6);
    policy.sizes["xterm"] = Size{800, 600};
    policy.fillWorkArea = true;
    // The commands share one array in the order given, so json[0] to json[3] below match this
    // list. The last id holds a byte that is not valid UTF-8, which nlohmann's dump throws on by
    // default.
    const auto text =
        encodeCommands({ApplyFrame{3, "{w}", Rect(1920, 0, 1280, 1024)}, SetOpeningPolicy{policy}, Sync{12},
                        ApplyFrame{4, "bad \xff id", Rect()}});
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(
        json[0],
        nlohmann::json::parse(
            R"({"op":"applyFrame","request":3,"id":"{w}","frame":{"x":1920,"y":0,"width":1280,"height":1024}})"));
    EXPECT_EQ(json[1], nlohmann::json::parse(R"({"op":"openingPolicy","policy":{"active":true,
        "leaveAlone":["org.gnome.Calculator"],"frames":{"org.kde.kate":{"x":10,"y":20,"width":300,"height":401}},
        "sizes":{"xterm":{"width":800,"height":600}},"fillWorkArea":true}})"));
    EXPECT_EQ(json[2], nlohmann::json::parse(R"({"op":"sync","token":12})"));
    EXPECT_EQ(json[3]["op"], "applyFrame");  // bytes that are no UTF-8 are replaced, never thrown on
}

TEST(AgentProtocol, EncodesTheMenuWithItsSubmenus) {
    Menu menu{"/usr/share/icons/ostrel.svg", "Ostrel", {}};
    menu.rows.push_back(MenuRow{"pause", "Pause", "check", true, true, {}});
    menu.rows.push_back(MenuRow{"", "", "separator", false, true, {}});
    // The rows differ in shape once encoded: a submenu keeps only its kind, label and rows,
    // without id, checked or enabled, while the other rows carry those fields and no list of rows.
    menu.rows.push_back(
        MenuRow{"", "More", "submenu", false, true, {MenuRow{"quit", "Quit", "action", false, false, {}}}});
    const auto json = nlohmann::json::parse(encodeCommands({ShowMenu{menu}}));
    EXPECT_EQ(json[0], nlohmann::json::parse(R"({"op":"menu","menu":{"icon":"/usr/share/icons/ostrel.svg",
        "tooltip":"Ostrel","rows":[
          {"id":"pause","label":"Pause","kind":"check","checked":true,"enabled":true},
          {"id":"","label":"","kind":"separator","checked":false,"enabled":true},
          {"kind":"submenu","label":"More","rows":[
            {"id":"quit","label":"Quit","kind":"action","checked":false,"enabled":false}]}]}})"));
}

TEST(CallerCheck, OnlyTheCompositorsUniqueNameMayCall) {
    struct Case {
        const char* sender;
        const char* owner;
        CallerVerdict verdict;
    };
    // Equal names are not enough: the empty pair and the well-known pair match and are still
    // refused. To be allowed, the sender must be a unique bus name, which begins with a colon, and
    // equal the owner in full, so ":1.70" does not pass for ":1.7".
    const Case cases[] = {
        {":1.7", ":1.7", CallerVerdict::allowed},
        {":1.8", ":1.7", CallerVerdict::refused},                  // another client
        {":1.7", "", CallerVerdict::refused},                      // the compositor's name has no owner
        {"", "", CallerVerdict::refused},                          // no sender at all
        {"org.kde.KWin", "org.kde.KWin", CallerVerdict::refused},  // a well-known name is never the sender
        {":1.70", ":1.7", CallerVerdict::refused},                 // a prefix is not the name
    };
    for (const Case& c : cases)
        EXPECT_EQ(judgeCaller(c.sender, c.owner), c.verdict) << c.sender << " / " << c.owner;
}

}  // namespace
}  // namespace ostrel::agent
