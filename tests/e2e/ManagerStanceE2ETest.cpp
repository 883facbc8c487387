// The real program under managers beyond the floating four: awesome, which takes no
// _NET_MOVERESIZE_WINDOW but grants a client's own ConfigureWindow in its floating layout and
// refuses it in a tiling one, and i3 and herbstluftwm, which tile every window. Where the manager
// arranges windows itself the program stands aside: nothing is written, counted, learned or
// stored, and it says so in `ostrel status` and once in its log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "ProgramFixture.h"
#include "RunningProgram.h"
#include "XFixture.h"

namespace ostrel::e2e {
namespace {

// What `ostrel status` prints in the desktop's environment (its HOME and XDG_RUNTIME_DIR).
std::string status(XDesktop& desk) {
    const auto run = runControl(desk, "status");
    return run.out + run.err;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ProgramUnderOtherManagers : public ProgramFixture<> {
protected:
    // Windows in the manager's tiles, and their frames.
    void tiled(int count) {
        const char* clients[] = {"xclock", "xeyes"};
        for (int i = 0; i < count; ++i) {
            const char* client = clients[i % 2];
            auto c = desk->launch({client});
            ASSERT_TRUE(c) << client;
            windows.push_back(c->window);
        }
        // The layout is done once no two tiles overlap (the first window gave room to the
        // second) and a read after a round trip with the server finds them where they were.
        auto tilesNow = [&] {
            desk->sync();
            std::vector<Rect> now;
            for (xcb_window_t w : windows)
                if (auto f = desk->outerFrame(w)) now.push_back(*f);
            return now;
        };
        auto apart = [](const std::vector<Rect>& tiles) {
            for (std::size_t i = 0; i < tiles.size(); ++i)
                for (std::size_t j = i + 1; j < tiles.size(); ++j)
                    if (tiles[i].intersectionArea(tiles[j]) > 0) return false;
            return true;
        };
        std::vector<Rect> seen;
        ASSERT_TRUE(eventually(
            [&] {
                auto now = tilesNow();
                const bool settled = now.size() == windows.size() && apart(now) && now == seen;
                seen = std::move(now);
                return settled;
            },
            10,
            [&] {
                std::string text;
                for (const Rect& r : seen) text += describe(r) + " ";
                return "tiles " + text;
            }));
        frames = seen;
    }
    // The program stood aside for `name`, and all the while nothing was written, counted,
    // learned or stored.
    void expectStoodAside(const std::string& name) {
        const std::string aside = "standing aside: " + name + " arranges windows itself\n";
        std::string last;
        ASSERT_TRUE(
            eventually([&] { return contains(last = status(*desk), aside); }, 10, [&] { return last; }));
        EXPECT_TRUE(contains(last, "trusted: no\n")) << last;
        // Several ticks: every window stays where the manager put it.
        ASSERT_TRUE(program->sync(2));
        for (std::size_t i = 0; i < windows.size(); ++i) {
            auto f = desk->outerFrame(windows[i]);
            ASSERT_TRUE(f);
            EXPECT_TRUE(near(*f, frames[i])) << describe(f) << " was " << describe(frames[i]);
        }
        // And the layout changing under them as another window comes.
        auto another = desk->launch({"xlogo"});
        ASSERT_TRUE(program->sync(3));
        last = status(*desk);
        EXPECT_TRUE(contains(last, "windows maximized: 0\n")) << last;
        EXPECT_TRUE(contains(last, aside)) << last;
        EXPECT_EQ(program->count("standing aside \u2014 " + name + " arranges windows itself"), 1);
        EXPECT_EQ(program->count("apply \""), 0);
        EXPECT_EQ(program->count("restore \""), 0);
        EXPECT_EQ(program->count("learned cell-snap"), 0);
        EXPECT_EQ(program->count("remember("), 0);
        const auto settings = readWhole(program->settingsPath()).value_or("");
        EXPECT_FALSE(contains(settings, "cellSnapApps")) << settings;
        EXPECT_FALSE(std::filesystem::exists(program->placementsPath()));
        // They share their room with the new one now, as the manager arranged it; none was
        // asked to fill the screen.
        for (xcb_window_t w : windows) {
            auto f = desk->outerFrame(w);
            ASSERT_TRUE(f);
            EXPECT_FALSE(near(*f, Rect(0, 0, 1920, 1080))) << describe(f);
        }
        if (another) {
            auto f = desk->outerFrame(another->window);
            ASSERT_TRUE(f);
            EXPECT_FALSE(near(*f, Rect(0, 0, 1920, 1080))) << describe(f);
        }
    }

    std::vector<xcb_window_t> windows;
    std::vector<Rect> frames;
};

TEST_F(ProgramUnderOtherManagers, AwesomesFloatingLayoutGrantsTheClientsOwnRequests) {
    ASSERT_NO_FATAL_FAILURE(open(WindowManager::awesome));
    auto xlogo = desk->launch({"xlogo"});
    ASSERT_TRUE(xlogo);
    const Rect screen(0, 0, 1920, 1080);  // no work area published, no panel
    auto before = desk->outerFrame(xlogo->window);
    ASSERT_TRUE(before);
    ASSERT_FALSE(near(*before, screen));
    ASSERT_TRUE(program->start()) << program->output();
    EXPECT_TRUE(timeToReach(*desk, xlogo->window, screen));
    EXPECT_TRUE(stays(*program, *desk, xlogo->window, screen));
    const std::string reply = status(*desk);
    EXPECT_TRUE(contains(reply, "trusted: yes\n")) << reply;
    EXPECT_FALSE(contains(reply, "standing aside")) << reply;
}

TEST_F(ProgramUnderOtherManagers, AwesomesTilingLayoutIsLeftToIt) {
    ASSERT_NO_FATAL_FAILURE(open(WindowManager::awesomeTiling));
    tiled(2);  // alone, a window fills the screen: nothing to ask
    ASSERT_TRUE(program->start()) << program->output();
    expectStoodAside("awesome");
}

TEST_F(ProgramUnderOtherManagers, I3IsLeftToIt) {
    ASSERT_NO_FATAL_FAILURE(open(WindowManager::i3));
    tiled(1);
    ASSERT_TRUE(program->start()) << program->output();
    expectStoodAside("i3");
}

TEST_F(ProgramUnderOtherManagers, HerbstluftwmIsLeftToIt) {
    ASSERT_NO_FATAL_FAILURE(open(WindowManager::herbstluftwm));
    tiled(1);
    ASSERT_TRUE(program->start()) << program->output();
    expectStoodAside("herbstluftwm");
}

}  // namespace
}  // namespace ostrel::e2e
