// The reader loop and its wake-up: a ClientMessage sent to a private window of the connection.
#include "platform/x11/X11EventThread.h"

namespace ostrel {

// Reads one XCB connection on a thread of its own and lets other threads end that read. The
// constructor makes the window that stop writes to, start stores the handlers and launches run,
// and run blocks for events until the connection ends or stopping is set. The server hands an
// event sent with an empty mask to the window's creator, so the wake-up needs no event selection.
X11EventThread::X11EventThread(const std::string& displayName) : conn(displayName) {
    if (!conn.ok()) return;
    wakeWindow = xcb_generate_id(conn.get());
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, wakeWindow, conn.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    conn.sent();
    conn.flush();
}

X11EventThread::~X11EventThread() { stop(); }

void X11EventThread::start(std::function<void(const xcb_generic_event_t*)> onEvent,
                           std::function<void()> onLost) {
    eventHandler = std::move(onEvent);
    lostHandler = std::move(onLost);
    if (!conn.ok()) {
        if (lostHandler) lostHandler();
        return;
    }
    // The handlers are stored before the thread exists, so run reads them without a lock.
    thread = std::thread([this] { run(); });
}

void X11EventThread::stop() {
    // Set before the message goes out, so that the woken loop finds it set and leaves.
    if (stopping.exchange(true)) {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
        return;
    }
    if (conn.ok() && wakeWindow) {
        xcb_client_message_event_t msg{};
        msg.response_type = XCB_CLIENT_MESSAGE;
        msg.format = 32;
        msg.window = wakeWindow;
        msg.type = conn.atoms().OSTREL_WAKE;
        xcb_send_event(conn.get(), 0, wakeWindow, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&msg));
        conn.sent();
        conn.flush();
    }
    // A handler may call stop on the reader thread, which cannot join itself; run then returns
    // after that handler.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

void X11EventThread::run() {
    while (true) {
        xcb_generic_event_t* ev = xcb_wait_for_event(conn.get());
        if (!ev) {
            if (!stopping && lostHandler) lostHandler();
            return;
        }
        // SendEvent sets the top bit of the type: the message arrives as 161, and 161 & 0x7F is
        // 33, XCB_CLIENT_MESSAGE.
        const bool wake = (ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                          reinterpret_cast<xcb_client_message_event_t*>(ev)->window == wakeWindow;
        if (!wake && eventHandler) eventHandler(ev);
        std::free(ev);
        if (stopping) return;
    }
}

}  // namespace ostrel
