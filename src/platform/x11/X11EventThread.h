// A thread that reads the events of one XCB connection as they come (xcb_wait_for_event), hands
// each to a callback on that thread, and reports the end of the connection once. Other threads
// may send requests on the same connection meanwhile: XCB routes each reply to its requester.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/x11/XConnection.h"

namespace ostrel {

class X11EventThread {
public:
    explicit X11EventThread(const std::string& displayName);
    // Stops and joins the thread.
    ~X11EventThread();
    X11EventThread(const X11EventThread&) = delete;
    X11EventThread& operator=(const X11EventThread&) = delete;

    XConnection& connection() { return conn; }
    const XConnection& connection() const { return conn; }

    // Starts reading. `onEvent` runs on the reader thread for every event; `onLost` once, on the
    // reader thread, when the connection breaks (the server ended). Call once.
    void start(std::function<void(const xcb_generic_event_t*)> onEvent, std::function<void()> onLost);
    // Wakes the reader and waits for it to finish. Safe to call more than once.
    void stop();

private:
    void run();

    XConnection conn;
    xcb_window_t wakeWindow = 0;
    std::function<void(const xcb_generic_event_t*)> eventHandler;
    std::function<void()> lostHandler;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

}  // namespace ostrel
