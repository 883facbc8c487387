// The requests the window cache and the writer make on their connection: each is counted, and
// a request that fails keeps its X error code. An error that means the window went (BadWindow,
// or BadDrawable of a GetGeometry, whose argument is a drawable) is the ordinary end of a race
// with a closing client and stays quiet; every other one is told to the log, for it shows a
// fault in what was asked.
//
// Threads: any; the counters and the last error are atomic, and the log must accept lines from
// any thread.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/x11/XConnection.h"

namespace ostrel {

// Where the X realisation tells what went wrong with a request: one line a call.
using XErrorLog = std::function<void(const std::string& line)>;

class XRequests {
public:
    // `connection` must outlive this object; an empty `log` drops the lines.
    XRequests(XConnection& connection, XErrorLog log);

    XConnection& connection() { return conn; }
    xcb_connection_t* get() const { return conn.get(); }
    bool ok() const { return conn.ok(); }
    xcb_window_t root() const { return conn.root(); }
    const XAtoms& atoms() const { return conn.atoms(); }

    // Book-keeping: `n` requests sent; one wait for replies.
    void sent(std::uint64_t n = 1) { conn.sent(n); }
    void waited() { conn.waited(); }

    // The reply to `cookie`, taken with `replyOf` (an xcb_*_reply function); null when the
    // request failed, whose error is then noted.
    template <typename Reply, typename Cookie>
    XReply<Reply> take(Reply* (*replyOf)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
        xcb_generic_error_t* error = nullptr;
        XReply<Reply> reply(replyOf(conn.get(), cookie, &error));
        if (error) {
            note(*error);
            std::free(error);
        }
        return reply;
    }
    xcb_get_property_cookie_t requestProperty(xcb_window_t window, xcb_atom_t property,
                                              std::uint32_t maxWords) {
        return conn.requestProperty(window, property, maxWords);
    }
    PropertyValue takeProperty(xcb_get_property_cookie_t cookie) {
        return PropertyValue{take(xcb_get_property_reply, cookie)};
    }
    // One property, one round trip.
    PropertyValue property(xcb_window_t window, xcb_atom_t property, std::uint32_t maxWords);

    // An error the server reported, from a reply or from the event queue (requests without a
    // reply report theirs there).
    void note(const xcb_generic_error_t& error);
    // The code of the latest error, and how many there were.
    std::optional<std::uint8_t> lastErrorCode() const;
    std::uint64_t errorCount() const { return errors.load(std::memory_order_relaxed); }

    // Whether an error says only that the window it named is gone.
    static bool meansWindowGone(std::uint8_t code, std::uint8_t majorOpcode);
    // The line told for an error: its name, the request and the resource it concerns.
    static std::string describe(const xcb_generic_error_t& error);

private:
    XConnection& conn;
    XErrorLog log;
    std::atomic<int> lastCode{-1};
    std::atomic<std::uint64_t> errors{0};
};

}  // namespace ostrel
