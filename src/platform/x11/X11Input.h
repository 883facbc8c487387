// Input monitors over XInput 2.2 raw events on the root window, read on a connection and thread
// of their own and delivered to the main thread.
//
// Buttons 1 to 3 all count as the left button: window managers move and resize windows with
// other buttons too (Alt and the right button resizes under several), and such a move must
// count as the user's hand. "Down" is reported for every press, "up" when the last of the three
// is released, "dragged" for motion while one is held, "moved" for motion otherwise. Motion is
// coalesced: while one motion delivery waits on the main queue, further motion adds nothing.
// Raw events also cover this program's own menu, so a local monitor fires only when no global
// monitor of its type is installed (a pair of global and local monitors hears each event once).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/InputEvents.h"
#include "platform/SerialQueue.h"
#include "platform/x11/X11EventThread.h"

namespace ostrel {

class X11Input final : public InputEvents {
public:
    // Connects to `displayName` (empty: $DISPLAY), reads the buttons held right now and starts
    // reading. A global "down" monitor added while a button is held hears one "down" at
    // once. Handlers run as tasks of `mainQueue`, which must outlive this object or be
    // drained before it goes.
    X11Input(SerialQueue& mainQueue, const std::string& displayName);
    ~X11Input() override;

    // Connected and XInput 2.2 (or later) is there.
    bool isAvailable() const { return available; }

    std::optional<MonitorToken> addGlobalMonitor(InputEventType type, std::function<void()> handler) override;
    std::optional<MonitorToken> addLocalMonitor(InputEventType type, std::function<void()> handler) override;
    void removeMonitor(MonitorToken token) override;
    double secondsSinceLastKeyDown() override;

private:
    struct Monitor {
        InputEventType type;
        bool global;
        std::function<void()> handler;
    };
    // Shared with the tasks posted to the main queue, so that a task that runs after this
    // object is gone finds nothing to call.
    struct Shared {
        std::mutex mutex;
        std::map<MonitorToken, Monitor> monitors;
        MonitorToken next = 1;
        std::atomic<bool> movePending{false};
        std::atomic<bool> dragPending{false};
        void deliver(InputEventType type);
    };

    void onEvent(const xcb_generic_event_t* ev);
    void post(InputEventType type);
    std::optional<MonitorToken> add(InputEventType type, bool global, std::function<void()> handler);

    SerialQueue& mainQueue;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    X11EventThread reader;
    std::uint8_t xiOpcode = 0;
    bool available = false;
    std::atomic<std::uint32_t> held{0};  // bit per button 1 to 3; written by the reader thread
    std::atomic<double> lastKeyDown{-1};
};

}  // namespace ostrel
