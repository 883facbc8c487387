// XInput 2.2 raw-event selection on the master devices, the start-up button state, and the
// hand-over of each event to the main queue.
#include "platform/x11/X11Input.h"

#include <xcb/xinput.h>

#include <chrono>
#include <vector>

namespace ostrel {

namespace {

// Turns raw XInput events into calls of the registered monitors. The reader thread runs onEvent,
// which keeps held and lastKeyDown up to date and passes each button or motion event to post; post
// queues a task, and that task calls deliver on the main queue. The monitor table is guarded by
// the mutex in Shared, while the state crossing threads outside it is atomic. Times come from the
// steady clock, so a change of the wall clock does not disturb the key age.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Handlers are copied under the lock and called after it is released, so a handler may add or
// remove monitors without deadlock. One removed by an earlier handler of the same delivery is
// still called, as its copy is already taken.
void X11Input::Shared::deliver(InputEventType type) {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(mutex);
        bool anyGlobal = false;
        for (const auto& [t, m] : monitors) anyGlobal = anyGlobal || (m.type == type && m.global);
        for (const auto& [t, m] : monitors)
            if (m.type == type && (m.global || !anyGlobal)) calls.push_back(m.handler);
    }
    for (auto& call : calls) call();
}

X11Input::X11Input(SerialQueue& queue, const std::string& displayName)
    : mainQueue(queue), reader(displayName) {
    XConnection& conn = reader.connection();
    if (!conn.ok()) return;
    xcb_connection_t* c = conn.get();
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    conn.sent();
    conn.waited();
    if (!xi || !xi->present) return;
    xiOpcode = xi->major_opcode;
    // Announcing 2.2 matters: with 2.0 a drag that starts in another client's window loses its
    // motion and release to that client's implicit grab.
    auto vc = xcb_input_xi_query_version(c, 2, 2);
    // Sent before the version reply is awaited, so both answers cost one wait.
    auto pc = xcb_query_pointer(c, conn.root());
    conn.sent(2);
    conn.waited();
    XReply<xcb_input_xi_query_version_reply_t> v(xcb_input_xi_query_version_reply(c, vc, nullptr));
    XReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c, pc, nullptr));
    // 2.1 fails here, 2.2 and 3.0 pass. Both replies have been taken by now, so neither stays
    // queued in the connection.
    if (!v || v->major_version < 2 || (v->major_version == 2 && v->minor_version < 2)) return;
    if (p) {
        std::uint32_t now = 0;
        // Bit n stands for button n, so bit 0 stays unused: buttons 1 and 3 held give 2 + 8 = 10.
        if (p->mask & XCB_BUTTON_MASK_1) now |= 1u << 1;
        if (p->mask & XCB_BUTTON_MASK_2) now |= 1u << 2;
        if (p->mask & XCB_BUTTON_MASK_3) now |= 1u << 3;
        held = now;
    }

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{};
    // Master devices only: selecting every device delivers each event twice (slave and master).
    selection.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    // The length counts 32-bit words; the request reads that one word from directly behind the
    // head, which is why mask follows it in the struct.
    selection.head.mask_len = 1;
    selection.mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                     XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
    xcb_input_xi_select_events(c, conn.root(), 1, &selection.head);
    conn.sent();
    conn.flush();
    available = true;
    // Started last: the opcode, the held buttons and the availability are all set before the
    // reader thread can run onEvent.
    reader.start([this](const xcb_generic_event_t* ev) { onEvent(ev); }, [] {});
}

// held and lastKeyDown are declared after reader and so are destroyed before it; joining here
// keeps onEvent from touching them once they are gone.
X11Input::~X11Input() { reader.stop(); }

void X11Input::onEvent(const xcb_generic_event_t* ev) {
    if ((ev->response_type & 0x7F) != XCB_GE_GENERIC) return;
    auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
    if (ge->extension != xiOpcode) return;
    switch (ge->event_type) {
        case XCB_INPUT_RAW_KEY_PRESS:
            lastKeyDown = steadySeconds();
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE: {
            auto* b = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(ev);
            if (b->detail < 1 || b->detail > 3) break;  // the wheel and extra buttons do not count
            const std::uint32_t bit = 1u << b->detail;
            if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                held |= bit;
                post(InputEventType::leftMouseDown);
            } else if (held & bit) {
                // With held at 10 (buttons 1 and 3), releasing 1 leaves 8 and posts nothing;
                // releasing 3 then leaves 0 and posts the one "up".
                if ((held &= ~bit) == 0) post(InputEventType::leftMouseUp);
            }
            break;
        }
        case XCB_INPUT_RAW_MOTION:
            post(held ? InputEventType::leftMouseDragged : InputEventType::mouseMoved);
            break;
        default:
            break;
    }
}

void X11Input::post(InputEventType type) {
    std::atomic<bool>* pending = type == InputEventType::mouseMoved         ? &shared->movePending
                                 : type == InputEventType::leftMouseDragged ? &shared->dragPending
                                                                            : nullptr;
    // Only motion is merged. Presses and releases have no flag, so each one posted gets its own
    // task.
    if (pending && pending->exchange(true)) return;
    std::weak_ptr<Shared> weak = shared;
    mainQueue.async([weak, type] {
        auto s = weak.lock();
        if (!s) return;
        // Cleared before the handlers run, so motion that arrives during them queues another
        // delivery instead of being lost.
        if (type == InputEventType::mouseMoved) s->movePending = false;
        if (type == InputEventType::leftMouseDragged) s->dragPending = false;
        s->deliver(type);
    });
}

std::optional<MonitorToken> X11Input::add(InputEventType type, bool global, std::function<void()> handler) {
    if (!available || !handler) return std::nullopt;
    MonitorToken token;
    {
        std::lock_guard lock(shared->mutex);
        // Tokens count up from 1 and are not handed out again, so removing an old token cannot hit
        // a newer monitor.
        token = shared->next++;
        shared->monitors.emplace(token, Monitor{type, global, handler});
    }
    if (type == InputEventType::leftMouseDown && global && held != 0) {
        // The button was already down when the monitor came: say so once.
        std::weak_ptr<Shared> weak = shared;
        // The task looks the token up again, so a monitor removed before the task runs is not
        // called.
        mainQueue.async([weak, token] {
            auto s = weak.lock();
            if (!s) return;
            std::function<void()> call;
            {
                std::lock_guard lock(s->mutex);
                auto it = s->monitors.find(token);
                if (it != s->monitors.end()) call = it->second.handler;
            }
            if (call) call();
        });
    }
    return token;
}

std::optional<MonitorToken> X11Input::addGlobalMonitor(InputEventType type, std::function<void()> handler) {
    return add(type, true, std::move(handler));
}

std::optional<MonitorToken> X11Input::addLocalMonitor(InputEventType type, std::function<void()> handler) {
    return add(type, false, std::move(handler));
}

void X11Input::removeMonitor(MonitorToken token) {
    std::lock_guard lock(shared->mutex);
    shared->monitors.erase(token);
}

double X11Input::secondsSinceLastKeyDown() {
    // Loaded once, so the test and the subtraction use the same value even if a key arrives
    // between them: 100.0 read at 102.5 gives 2.5.
    const double last = lastKeyDown.load();
    // Never a key since start: as long ago as can be said.
    if (last < 0) return 1.0e9;
    return std::max(0.0, steadySeconds() - last);
}

}  // namespace ostrel
