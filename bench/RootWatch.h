// Watching the root's children (the window manager's frames) on an X connection of the
// measuring program's own: each child's outer rectangle (with its border) as the server last
// reported it, when it was created and first mapped, and the managed ones in the order they
// were mapped. Every time is the moment its event was read, so a measurement pumps often.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "XFixture.h"
#include "core/Rect.h"

namespace ostrel::bench {

using Clock = std::chrono::steady_clock;

inline double secondsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A measurement derives from it for what it keeps beyond the children's frames, through the
// hooks, which run as the events are read.
class RootWatch {
public:
    struct Child {
        Rect outer;
        bool overrideRedirect = false;
        Clock::time_point createdAt;
        std::optional<Clock::time_point> mappedAt;
    };

    // `moreRootEvents`: root event masks beyond the children's structure (property changes).
    explicit RootWatch(const std::string& display, std::uint32_t moreRootEvents = 0)
        : conn(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(conn)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | moreRootEvents;
        xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn);
    }
    virtual ~RootWatch() { xcb_disconnect(conn); }
    RootWatch(const RootWatch&) = delete;
    RootWatch& operator=(const RootWatch&) = delete;

    bool connected() const { return !xcb_connection_has_error(conn); }

    // Reads the events that have arrived, for up to `seconds`.
    void pump(double seconds) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds));
        while (true) {
            xcb_generic_event_t* ev = xcb_poll_for_event(conn);
            if (!ev) {
                if (Clock::now() >= until) return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            handle(ev, Clock::now());
            std::free(ev);
        }
    }
    // Pumps until `done` holds or `seconds` pass; returns whether it held.
    template <typename Done>
    bool pumpUntil(Done done, double seconds) {
        const auto start = Clock::now();
        while (!done()) {
            if (secondsBetween(start, Clock::now()) >= seconds) return false;
            pump(0.0005);
        }
        return true;
    }

    // A child closed for good: what the watch kept of it goes, so that a measurement that
    // opens and closes windows one by one keeps nothing of the ones before.
    virtual void forget(xcb_window_t child) { children.erase(child); }

    std::map<xcb_window_t, Child> children;
    std::vector<xcb_window_t> mappedOrder;  // managed children (not override-redirect), as mapped

protected:
    xcb_atom_t atom(const char* name) {
        e2e::Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return r.p ? r.p->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A new child of the root, before `reshaped` tells its first rectangle.
    virtual void created(xcb_window_t, const Child&) {}
    // The child's outer rectangle as reported at its creation and at each ConfigureNotify.
    virtual void reshaped(xcb_window_t, const Child&, Clock::time_point) {}
    // The child's first MapNotify.
    virtual void firstMapped(xcb_window_t, const Child&, Clock::time_point) {}
    // Any other event on the connection.
    virtual void otherEvent(const xcb_generic_event_t*, Clock::time_point) {}

    xcb_connection_t* const conn;
    xcb_window_t root = 0;

private:
    static Rect outerOf(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                        std::uint16_t border) {
        return Rect(x, y, width + 2 * border, height + 2 * border);
    }

    void handle(const xcb_generic_event_t* ev, Clock::time_point at) {
        switch (ev->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(ev);
                if (e->parent != root) break;
                Child& c = children[e->window];
                c.createdAt = at;
                c.overrideRedirect = e->override_redirect;
                c.outer = outerOf(e->x, e->y, e->width, e->height, e->border_width);
                created(e->window, c);
                reshaped(e->window, c, at);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
                auto it = children.find(e->window);
                if (e->event != root || it == children.end()) break;
                it->second.outer = outerOf(e->x, e->y, e->width, e->height, e->border_width);
                reshaped(e->window, it->second, at);
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
                auto it = children.find(e->window);
                if (e->event != root || it == children.end() || it->second.mappedAt) break;
                it->second.mappedAt = at;
                if (!it->second.overrideRedirect) mappedOrder.push_back(e->window);
                firstMapped(e->window, it->second, at);
                break;
            }
            default:
                otherEvent(ev, at);
                break;
        }
    }
};

}  // namespace ostrel::bench
