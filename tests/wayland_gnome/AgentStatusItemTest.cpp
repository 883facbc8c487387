// The program's menu as the GNOME agent draws it: rows with ids by place, checks, text rows,
// submenus, the delay slider as choices, and choices reported back run the row's action.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/gnome/AgentStatusItem.h"

namespace ostrel {
namespace {

// Checks how the status item turns a menu model into JSON rows, and how ids reported back reach a
// row's action. FakeChannel takes the agent's place: it keeps each menu sent, parsed, along with
// the handlers it was given, so a test acts as the agent by calling them. The fixture's model
// reads paused and delay while it is built and its actions write them, so a rebuilt menu shows
// what a choice did. Each test sets its menu callbacks first, since the rows come from them.
class FakeChannel : public AgentMenuChannel {
public:
    std::vector<nlohmann::json> sent;
    Handlers handlers;
    void sendMenu(const std::string& menuJson) override { sent.push_back(nlohmann::json::parse(menuJson)); }
    void setHandlers(Handlers h) override { handlers = std::move(h); }
};

MenuItem row(const std::string& title, std::function<void(const std::optional<std::string>&)> action = {},
             bool checked = false) {
    MenuItem item;
    item.title = title;
    item.action = std::move(action);
    item.checked = checked;
    return item;
}

class AgentStatusItemTest : public ::testing::Test {
protected:
    FakeChannel channel;
    // Members are built in declaration order, so channel has to stand above item, whose
    // constructor takes it.
    AgentStatusItem item{channel, {"/usr/share/e.svg", "/usr/share/f.svg", "/usr/share/w.svg"}};
    bool paused = false;
    double delay = 2;
    int builds = 0;

    // The order of the rows matters, because the tests address them by place: 0 state text, 1
    // separator, 2 Pause, 3 the slider, 4 More.
    void useModel() {
        item.setMenuCallbacks(
            [this] {
                ++builds;
                MenuItem slider;
                slider.kind = MenuItem::Kind::slider;
                slider.slider = {"Delay", 0, 5, delay, "", 1.0, [this](double d) {
                                     delay = d;
                                     return std::string();
                                 }};
                MenuItem more = row("More");
                more.submenu = {row("Open log", [](const std::optional<std::string>&) {})};
                return std::vector<MenuItem>{row(paused ? "Paused" : "Running"), MenuItem::separator(),
                                             row(
                                                 "Pause", [this](const auto&) { paused = !paused; }, paused),
                                             slider, more};
            },
            {}, {});
    }
};

TEST_F(AgentStatusItemTest, SendsTheModelAsRowsWithIdsByPlace) {
    useModel();
    item.setIcon(StatusIcon::warn, "Ostrel: no supported window manager");
    const auto& menu = channel.sent.back();
    EXPECT_EQ(menu["icon"], "/usr/share/w.svg");
    EXPECT_EQ(menu["tooltip"], "Ostrel: no supported window manager");
    const auto& rows = menu["rows"];
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]["kind"], "text");
    EXPECT_EQ(rows[1]["kind"], "separator");
    // Whole objects are compared, so an extra or missing key fails too. An unchecked row with an
    // action has the kind "action"; once checked it is sent as "check".
    EXPECT_EQ(
        rows[2],
        (nlohmann::json{
            {"id", "2"}, {"label", "Pause"}, {"kind", "action"}, {"checked", false}, {"enabled", true}}));
    // The slider's choices within its range, the nearest to its value ticked.
    const auto& delays = rows[3]["rows"];
    ASSERT_EQ(rows[3]["kind"], "submenu");
    ASSERT_EQ(delays.size(), 5u);  // 0 1 2 3 5; 10 lies outside 0..5
    EXPECT_EQ(delays[2]["label"], "2 s");
    EXPECT_TRUE(delays[2]["checked"]);
    // A nested id joins the places with a dot: row 4, then its first child 0.
    EXPECT_EQ(rows[4]["rows"][0]["id"], "4.0");
}

TEST_F(AgentStatusItemTest, AChoiceRunsItsRowAndTheMenuFollows) {
    useModel();
    channel.handlers.activated("2");
    EXPECT_TRUE(paused);
    const auto& rows = channel.sent.back()["rows"];
    EXPECT_EQ(rows[0]["label"], "Paused");
    EXPECT_EQ(rows[2]["kind"], "check");

    // Row 3 offers 0 1 2 3 5, so place 4 is the choice 5, not the value 4.
    channel.handlers.activated("3.4");
    EXPECT_EQ(delay, 5);
    // Ids of no row, and rows without an action, do nothing.
    const auto sentBefore = channel.sent.size();
    channel.handlers.activated("0");
    channel.handlers.activated("9");
    channel.handlers.activated("");
    EXPECT_EQ(channel.sent.size(), sentBefore);
}

TEST_F(AgentStatusItemTest, OpeningTheMenuReadsTheModelAfresh) {
    bool opened = false, closed = false;
    item.setMenuCallbacks(
        [this] {
            ++builds;
            return std::vector<MenuItem>{row("x")};
        },
        [&] { opened = true; }, [&] { closed = true; });
    // Only the difference is checked, so the test holds whether or not setting the callbacks has
    // already built a menu.
    const int before = builds;
    channel.handlers.opened();
    EXPECT_TRUE(opened);
    EXPECT_EQ(builds, before + 1);
    channel.handlers.closed();
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace ostrel
