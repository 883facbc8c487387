// The root's children as a connection of the test's own sees them in its events: each one's
// geometry at its first map, every geometry it took after it, and every geometry it was ever
// seen at. The events are read up to a round trip, so after the program's sync (or any wait)
// the record holds everything the server did by then; nothing depends on looking at the right
// moment.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Rect.h"

namespace ostrel::e2e {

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
        std::optional<Rect> atMap;   // for windows created while watched
        std::vector<Rect> afterMap;  // every geometry after that map
        std::vector<Rect> seen;      // every geometry since the watch began
    };
    // A root child's record (its outer frame, borders included); nothing when no event named it.
    const Frame* frame(xcb_window_t w) {
        drain();
        auto it = frames.find(w);
        return it == frames.end() ? nullptr : &it->second;
    }
    // Whether the root child was ever at `r` (within `tolerance` on each side) while watched.
    bool wasAt(xcb_window_t w, const Rect& r, double tolerance = 1) {
        const Frame* f = frame(w);
        return f && std::any_of(f->seen.begin(), f->seen.end(), [&](const Rect& s) {
                   return std::abs(s.minX() - r.minX()) <= tolerance &&
                          std::abs(s.minY() - r.minY()) <= tolerance &&
                          std::abs(s.width() - r.width()) <= tolerance &&
                          std::abs(s.height() - r.height()) <= tolerance;
               });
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
                        note(frames[e->window], Rect(e->x, e->y, e->width + 2 * b, e->height + 2 * b));
                    break;
                }
                case XCB_CONFIGURE_NOTIFY: {
                    auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                    if (e->event != root) break;
                    const double b = e->border_width;
                    Frame& f = frames[e->window];
                    note(f, Rect(e->x, e->y, e->width + 2 * b, e->height + 2 * b));
                    if (f.atMap) f.afterMap.push_back(f.now);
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
    static void note(Frame& f, const Rect& r) {
        f.now = r;
        f.seen.push_back(r);
    }

    xcb_connection_t* c;
    xcb_window_t root = 0;
    std::map<xcb_window_t, Frame> frames;
};

}  // namespace ostrel::e2e
