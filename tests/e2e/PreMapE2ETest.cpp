// New windows under real window managers: a window that is to fill the work area is mapped
// there straight away (the program wrote the manager's maximize state before the map), while a
// dialog and every window met while paused open at their own size as before.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>

#include "ProgramFixture.h"
#include "RunningProgram.h"

namespace ostrel::e2e {
namespace {

// The root's children as this connection's events tell them: each one's geometry at its first
// map and every geometry it took after it. The events are read up to a round trip, so after the
// program's sync the record holds everything the server did by then.
class FrameWatch {
public:
    explicit FrameWatch(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~FrameWatch() { xcb_disconnect(c); }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    struct Frame {
        Rect now;
        std::optional<Rect> atMap;
        std::vector<Rect> afterMap;
    };
    const Frame* frame(xcb_window_t w) {
        drain();
        auto it = frames.find(w);
        return it == frames.end() ? nullptr : &it->second;
    }

private:
    void drain() {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            switch (ev->response_type & 0x7F) {
                case XCB_CREATE_NOTIFY: {
                    auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                    const double b = e->border_width;
                    if (e->parent == root)
                        frames[e->window].now = Rect(e->x, e->y, e->width + 2 * b, e->height + 2 * b);
                    break;
                }
                case XCB_CONFIGURE_NOTIFY: {
                    auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                    auto it = frames.find(e->window);
                    if (e->event != root || it == frames.end()) break;
                    const double b = e->border_width;
                    it->second.now = Rect(e->x, e->y, e->width + 2 * b, e->height + 2 * b);
                    if (it->second.atMap) it->second.afterMap.push_back(it->second.now);
                    break;
                }
                case XCB_MAP_NOTIFY: {
                    auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                    auto it = frames.find(e->window);
                    if (e->event == root && it != frames.end() && !it->second.atMap)
                        it->second.atMap = it->second.now;
                    break;
                }
                default:
                    break;
            }
            std::free(ev);
        }
    }

    xcb_connection_t* c;
    xcb_window_t root = 0;
    std::map<xcb_window_t, Frame> frames;
};

// At the work area, or as close as a terminal sized in cells (6x13) comes to it.
bool fills(const Rect& f, const Rect& wa) {
    return std::fabs(f.minX() - wa.minX()) <= 1 && std::fabs(f.minY() - wa.minY()) <= 1 &&
           f.width() <= wa.width() + 1 && f.width() > wa.width() - 6 && f.height() <= wa.height() + 1 &&
           f.height() > wa.height() - 13;
}

std::string story(const FrameWatch::Frame* f) {
    if (!f) return "no frame seen";
    std::string s = "at map " + (f->atMap ? describe(*f->atMap) : std::string("never mapped")) + ", then";
    for (const Rect& r : f->afterMap) s += " " + describe(r);
    return s;
}

class PreMapPlacement : public ProgramFixture<::testing::TestWithParam<WindowManager>> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open(GetParam()));
        watch = std::make_unique<FrameWatch>(desk->display());
        ASSERT_TRUE(program->start()) << program->output();
        // A trusted pass has published what new windows get.
        ASSERT_TRUE(program->sync());
        wa = desk->workArea().value_or(Rect());
        ASSERT_GT(wa.width(), 0);
    }
    bool maximizedState(xcb_window_t w) {
        const auto states = desk->atomsOf(w, "_NET_WM_STATE");
        const auto has = [&](const char* name) {
            return std::find(states.begin(), states.end(), desk->atom(name)) != states.end();
        };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    std::unique_ptr<FrameWatch> watch;
    Rect wa;
};

// openbox and xfwm4 map a window whose state asks for maximized at the work area; icewm pushes
// the borders off the screen and fluxbox maximizes only after the map, so there the program
// writes nothing before the map and places the window at its first sight.
TEST_P(PreMapPlacement, ANewTerminalIsMappedAtTheWorkAreaAndADialogAtItsOwnSize) {
    const bool beforeMap = GetParam() == WindowManager::openbox || GetParam() == WindowManager::xfwm4;
    auto xterm = desk->launch({"xterm"});
    ASSERT_TRUE(xterm);
    ASSERT_TRUE(program->sync(2));
    const auto frameId = desk->frameOf(xterm->window);
    ASSERT_TRUE(frameId);
    const FrameWatch::Frame* f = watch->frame(*frameId);
    ASSERT_TRUE(f && f->atMap) << story(f);
    if (!beforeMap) {
        EXPECT_FALSE(maximizedState(xterm->window));
        EXPECT_FALSE(fills(*f->atMap, wa)) << story(f);
        EXPECT_TRUE(eventually([&] { return fills(desk->outerFrame(xterm->window).value_or(Rect()), wa); },
                               10, [&] { return describe(desk->outerFrame(xterm->window)); }));
        return;
    }
    // xterm asks for 484x316 by itself: anything at the work area at its map was placed before.
    EXPECT_TRUE(fills(*f->atMap, wa)) << story(f) << " work area " << describe(wa);
    for (const Rect& r : f->afterMap) EXPECT_TRUE(fills(r, wa)) << story(f) << " work area " << describe(wa);
    EXPECT_TRUE(maximizedState(xterm->window));
    // The engine met it at its target and wrote nothing.
    EXPECT_EQ(program->count("apply \"xterm\""), 0) << program->log();

    HelperWindow dialog;
    dialog.type = "DIALOG";
    dialog.title = "a dialog";
    const xcb_window_t d = desk->createWindow(dialog);
    ASSERT_TRUE(program->sync(2));
    const auto dialogFrame = desk->outerFrame(d);
    ASSERT_TRUE(dialogFrame);
    EXPECT_LT(dialogFrame->width(), wa.width() / 2) << describe(dialogFrame);
    EXPECT_LT(dialogFrame->height(), wa.height() / 2) << describe(dialogFrame);
    EXPECT_FALSE(maximizedState(d));
}

TEST_P(PreMapPlacement, NothingIsWrittenBeforeTheMapWhilePaused) {
    ASSERT_EQ(program->control("pause").status, 0);
    auto xterm = desk->launch({"xterm"});
    ASSERT_TRUE(xterm);
    ASSERT_TRUE(program->sync());
    EXPECT_FALSE(maximizedState(xterm->window));
    const auto frameId = desk->frameOf(xterm->window);
    ASSERT_TRUE(frameId);
    const FrameWatch::Frame* f = watch->frame(*frameId);
    ASSERT_TRUE(f && f->atMap) << story(f);
    EXPECT_FALSE(fills(*f->atMap, wa)) << story(f);
}

INSTANTIATE_TEST_SUITE_P(Managers, PreMapPlacement, ::testing::ValuesIn(availableManagers()),
                         [](const auto& info) { return wmName(info.param); });

}  // namespace
}  // namespace ostrel::e2e
