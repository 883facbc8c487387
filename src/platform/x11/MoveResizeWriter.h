// Puts windows at frames: for each window one _NET_MOVERESIZE_WINDOW for the outer origin and
// size together (or, to a manager that lists no such message, a ConfigureWindow of the client,
// which ICCCM managers grant as the client's own request); every request of a batch goes out
// before any answer is waited for, and each waits with its own deadline (at most the timeout;
// 50 ms for a window of fixed size, which openbox refuses in silence). A window that needs a
// second move gets it as soon as its own first answer is in, with a deadline of its own, so a
// batch costs about one timeout however many of its windows never answer. What it reads back
// is the frame the window really took: its geometry is fetched once more after the answer. A
// window that stood as asked and was changed again before the writer looked (by the user,
// another program or the application) reads back as the frame it stood at: the write was
// carried out, and the change after it is for the engine to see as anyone else's.
//
// Threads: any; writes are carried out one batch at a time under the writer's own lock. The
// writer waits for answers holding no lock of the cache: it takes events in, looks at the
// windows and fetches their geometry through the cache's short operations, so a reader of the
// cache never waits for a write's timeout.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Rect.h"
#include "platform/x11/ClientWindow.h"
#include "platform/x11/ManagerConduct.h"
#include "platform/x11/WindowCache.h"
#include "platform/x11/XRequests.h"

namespace ostrel {

// A frame asked of one window, in root coordinates: the outer origin and/or the outer size.
struct FrameTarget {
    xcb_window_t window = 0;
    std::optional<Point> origin;
    std::optional<Size> size;
};

class MoveResizeWriter {
public:
    // The writer tells `conduct` how the manager answers, and writes nothing while `conduct`
    // says the manager arranges windows itself. All three must outlive this object.
    MoveResizeWriter(XRequests& requests, WindowCache& cache, ManagerConduct& conduct);

    // Puts each window at its target and returns the outer frame each one reads afterwards
    // (root coordinates), in the order given; absent where a window is unknown or gone, and
    // everywhere when the manager arranges windows itself. A window that a resize left away
    // from its origin is moved once more, as soon as its own answer to the first request is in.
    std::vector<std::optional<Rect>> apply(const std::vector<FrameTarget>& targets);
    // One request for one window, waited for: true when it was asked (or the window already
    // stood there) and the window did not go meanwhile.
    bool write(const FrameTarget& target);
    // The longest wait for an answer, in seconds.
    void setTimeout(float seconds);

private:
    // Asks the manager to take the window out of its maximized state.
    void leaveMaximized(xcb_window_t window);
    // A request sent, and what tells that it was answered.
    struct SentWrite {
        xcb_window_t window = 0;
        std::optional<Point> origin;
        std::optional<Size> size;
        bool alreadyThere = false;  // nothing was sent: the window stands as asked
        std::uint32_t sentAt = 0;
        std::optional<Size> cellFit;  // the client size a cell-sized window is expected to take
        Size clientSizeBefore;
        bool fixedSize = false;
        // The outer frame before the write, when the answer tells how the manager treats
        // requests: a resize of a resizable window that is neither maximized nor full screen.
        std::optional<Rect> judgedFrom;
    };
    // What the wait for one write found.
    struct Answer {
        bool answered = false;  // the manager or client said something of the window
        bool gone = false;      // the window went meanwhile
        // The window stood as asked, frame and client agreeing, after the request, and had
        // changed again by the time the writer looked (a user, another program, the application
        // itself): the request was carried out, and this is the frame it reached.
        std::optional<Rect> stoodAsAsked;
    };

    // Sends the request for `window` as it stands now; absent when it is gone or the values
    // cannot be asked for.
    std::optional<SentWrite> send(const ClientWindow& window, std::optional<Point> origin,
                                  std::optional<Size> size);
    // The request that follows the write of batch index `i` once its wait has ended (the
    // window's geometry read again and the answer judged); absent when none does.
    using FollowUp = std::function<std::optional<SentWrite>(std::size_t i, const Answer& answer)>;
    // Waits for every sent write, each with its own deadline, and for the follow-ups, each sent
    // the moment its window's wait ends. The answers are those of each index's last request.
    std::vector<Answer> awaitAll(const std::vector<std::optional<SentWrite>>& sent,
                                 const FollowUp& followUp = {});
    // Tells the conduct what the answer to `sent` showed.
    void judgeAnswer(const SentWrite& sent, bool answered);
    // Whether the outer frame stands at the asked origin and size (either may be absent).
    static bool reached(const ClientWindow& w, std::optional<Point> origin, std::optional<Size> size);
    static bool matches(const Rect& outer, std::optional<Point> origin, std::optional<Size> size);
    // The frame the window stood at as `sent` asked, heard after the request; absent when none.
    static std::optional<Rect> stoodAsAsked(const ConfigureAnswer& answer, const SentWrite& sent);

    XRequests& requests;
    WindowCache& cache;
    ManagerConduct& conduct;
    std::mutex writing;
    std::atomic<float> timeoutSeconds{0.25f};
};

}  // namespace ostrel
