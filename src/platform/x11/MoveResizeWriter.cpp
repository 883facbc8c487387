// Sending frame requests and waiting for the manager's answers.
#include "platform/x11/MoveResizeWriter.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ostrel {

namespace {

// Sequence numbers wrap; compare them as a signed distance.
bool seqBefore(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

bool close(double a, double b) { return std::fabs(a - b) <= 0.51; }

}  // namespace

MoveResizeWriter::MoveResizeWriter(XRequests& r, WindowCache& c, ManagerConduct& m)
    : requests(r), cache(c), conduct(m) {}

void MoveResizeWriter::setTimeout(float seconds) {
    if (std::isfinite(seconds)) timeoutSeconds = std::max(0.0f, seconds);
}

bool MoveResizeWriter::write(const FrameTarget& target) {
    std::lock_guard lock(writing);
    if (conduct.arrangesWindows() || !requests.ok()) return false;
    const auto window = cache.current(target.window);
    if (!window) return false;
    auto sent = send(*window, target.origin, target.size);
    return sent && (sent->alreadyThere || !awaitAll({sent}).front().gone);
}

std::vector<std::optional<Rect>> MoveResizeWriter::apply(const std::vector<FrameTarget>& targets) {
    std::lock_guard lock(writing);
    std::vector<std::optional<Rect>> frames(targets.size());
    if (conduct.arrangesWindows())
        return frames;  // frames are the manager's business: nothing is written or read
    // Every window's move-and-resize goes out before any answer is waited for.
    std::vector<std::optional<SentWrite>> first(targets.size());
    std::vector<std::optional<Point>> origins(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!requests.ok()) break;
        const auto w = cache.current(targets[i].window);
        if (!w) continue;
        if (targets[i].origin && w->requestFor(targets[i].origin, std::nullopt))
            origins[i] = targets[i].origin;
        if (!origins[i] && !targets[i].size) continue;
        first[i] = send(*w, origins[i], targets[i].size);
    }
    // Then the move once more, for a window a resize left away from its origin, sent as soon as
    // that window's first answer is in, so that a window that never answers delays no other
    // window's second request. One that gave no answer at all and stands as it stood is not
    // asked again: it would not answer this one either, and would cost another timeout.
    const auto moveAgain = [&](std::size_t i, const Answer& answer) -> std::optional<SentWrite> {
        if (!origins[i] || !targets[i].size || answer.gone || answer.stoodAsAsked) return std::nullopt;
        if (!first[i]->alreadyThere && !answer.answered) return std::nullopt;
        const auto w = cache.current(first[i]->window);
        if (!w) return std::nullopt;
        return send(*w, origins[i], std::nullopt);
    };
    const std::vector<Answer> answers = awaitAll(first, moveAgain);
    // The answers may have shown a manager that arranges windows itself: from then on frames
    // are its business, as for every other operation.
    if (conduct.arrangesWindows()) return frames;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (answers[i].stoodAsAsked) {
            frames[i] = answers[i].stoodAsAsked;
        } else if (const auto w = cache.probe(targets[i].window).window) {
            frames[i] = w->outerFrame();
        }
    }
    return frames;
}

std::optional<MoveResizeWriter::SentWrite> MoveResizeWriter::send(const ClientWindow& w,
                                                                  std::optional<Point> origin,
                                                                  std::optional<Size> size) {
    if (!requests.ok()) return std::nullopt;
    SentWrite sent;
    sent.window = w.id;
    sent.origin = origin;
    sent.size = size;
    if (reached(w, origin, size)) {
        sent.alreadyThere = true;  // nothing to ask, nothing to wait for
        return sent;
    }
    auto request = w.requestFor(origin, size);
    if (!request) return std::nullopt;
    // openbox and icewm round a terminal's size down to whole cells in their first answer; a
    // write that reaches that fit is answered, with nothing more to wait for.
    sent.cellFit = w.cellFitClientSize(*request);
    sent.clientSizeBefore = w.clientSize;
    sent.fixedSize = size && !w.canResize();
    // A window held at its maximum size may stay as it is under any manager; only one free to
    // take the size tells how the manager treats requests.
    const bool freeToResize = w.canResize() && !(w.hints && w.hints->maxSize);
    if (size && freeToResize && !w.states.maximizedVert && !w.states.maximizedHorz && !w.isFullScreen())
        sent.judgedFrom = w.outerFrame();

    xcb_connection_t* c = requests.get();
    if (!cache.managerMovesByMessage()) {
        // The client's own request, which the manager carries out by ICCCM's rules (awesome,
        // for one, lists no _NET_MOVERESIZE_WINDOW and grants these in its floating layout).
        std::uint16_t mask = 0;
        std::vector<std::uint32_t> values;
        if (request->setX) {
            const Point p = w.configurePosition(*request);
            mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
            values.push_back(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.x))));
            values.push_back(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.y))));
        }
        if (request->setWidth) {
            mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
            values.push_back(request->width);
            values.push_back(request->height);
        }
        sent.sentAt = xcb_configure_window(c, w.id, mask, values.data()).sequence;
        requests.sent();
        requests.connection().flush();
        return sent;
    }

    // Managers hold a maximized window against moves (one placed maximized before its map is
    // one): as a pager does, it is first taken out of that state.
    if (w.states.maximizedVert || w.states.maximizedHorz) leaveMaximized(w.id);

    xcb_client_message_event_t msg{};
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = w.id;
    msg.type = requests.atoms()._NET_MOVERESIZE_WINDOW;
    constexpr std::uint32_t northWest = 1, sourcePager = 2;
    std::uint32_t flags = northWest | (sourcePager << 12);
    if (request->setX) flags |= 1u << 8;
    if (request->setY) flags |= 1u << 9;
    if (request->setWidth) flags |= 1u << 10;
    if (request->setHeight) flags |= 1u << 11;
    msg.data.data32[0] = flags;
    msg.data.data32[1] = static_cast<std::uint32_t>(request->x);
    msg.data.data32[2] = static_cast<std::uint32_t>(request->y);
    msg.data.data32[3] = request->width;
    msg.data.data32[4] = request->height;
    sent.sentAt = xcb_send_event(c, 0, requests.root(),
                                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                 reinterpret_cast<const char*>(&msg))
                      .sequence;
    requests.sent();
    requests.connection().flush();
    return sent;
}

void MoveResizeWriter::leaveMaximized(xcb_window_t window) {
    const XAtoms& a = requests.atoms();
    xcb_client_message_event_t msg{};
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = window;
    msg.type = a._NET_WM_STATE;
    msg.data.data32[0] = 0;  // _NET_WM_STATE_REMOVE
    msg.data.data32[1] = a._NET_WM_STATE_MAXIMIZED_VERT;
    msg.data.data32[2] = a._NET_WM_STATE_MAXIMIZED_HORZ;
    msg.data.data32[3] = 2;  // from a pager or other tool
    xcb_send_event(requests.get(), 0, requests.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&msg));
    requests.sent();
}

bool MoveResizeWriter::reached(const ClientWindow& w, std::optional<Point> origin, std::optional<Size> size) {
    const auto outer = w.outerFrame();
    return outer && matches(*outer, origin, size);
}

bool MoveResizeWriter::matches(const Rect& outer, std::optional<Point> origin, std::optional<Size> size) {
    if (origin && !(close(outer.minX(), origin->x) && close(outer.minY(), origin->y))) return false;
    if (size && !(close(outer.width(), size->width) && close(outer.height(), size->height))) return false;
    return true;
}

std::optional<Rect> MoveResizeWriter::stoodAsAsked(const ConfigureAnswer& answer, const SentWrite& sent) {
    for (auto it = answer.stood.rbegin(); it != answer.stood.rend(); ++it) {
        if (seqBefore(it->sequence, sent.sentAt)) break;
        if (matches(it->frame, sent.origin, sent.size)) return it->frame;
    }
    return std::nullopt;
}

std::vector<MoveResizeWriter::Answer> MoveResizeWriter::awaitAll(
    const std::vector<std::optional<SentWrite>>& sent, const FollowUp& followUp) {
    // Wait for each manager answer: the window reaching the asked value, or a ConfigureNotify
    // of it that changed its geometry or was the manager's own notice (synthetic), after which
    // frame and client agree again and nothing more comes for a short while (the manager chose
    // another value, or refused the size and said so; fluxbox, for one, gets there in several
    // steps). A manager that says nothing costs the whole timeout; openbox says nothing when
    // it refuses to resize a window whose size is fixed, so there the wait is cut to 50 ms
    // (fluxbox and icewm, which resize such windows anyway, answer within a few). Every write
    // waits with its own deadline, all of them at once; a follow-up request goes out the moment
    // its window's wait ends, and is waited for with a deadline of its own from then.
    using Clock = std::chrono::steady_clock;
    constexpr auto quiet = std::chrono::milliseconds(20);
    // Another thread's round trip on the connection may read the answer off the socket, which
    // then never turns readable here: the wait looks at the cache at least this often.
    constexpr long long longestPollMs = 5;
    struct Waiting {
        SentWrite sent;
        std::size_t index = 0;
        Clock::time_point deadline;
        Clock::time_point lastAnswer{};
        bool done = false;
    };
    std::vector<Answer> answers(sent.size());
    std::vector<Waiting> waiting;
    const auto deadlineFor = [&](const SentWrite& s) {
        double timeout = std::max(0.0f, timeoutSeconds.load());
        if (s.fixedSize) timeout = std::min(timeout, 0.05);
        return Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    };
    // Sends index `i`'s follow-up, once: only the first request of a window has one. Nothing
    // follows once the manager is seen to arrange windows itself.
    bool standAside = false;
    std::vector<bool> followed(sent.size(), false);
    const auto followOn = [&](std::size_t i) {
        if (!followUp || standAside || followed[i]) return;
        followed[i] = true;
        if (conduct.arrangesWindows()) {
            standAside = true;
            return;
        }
        auto next = followUp(i, answers[i]);
        if (!next || next->alreadyThere) return;
        answers[i] = Answer{};
        Waiting w;
        w.sent = *next;
        w.index = i;
        w.deadline = deadlineFor(*next);
        waiting.push_back(w);
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (!sent[i] || sent[i]->alreadyThere) continue;
        Waiting w;
        w.sent = *sent[i];
        w.index = i;
        w.deadline = deadlineFor(*sent[i]);
        waiting.push_back(w);
    }
    // A window that already stood as asked has its follow-up at once.
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i] && sent[i]->alreadyThere) followOn(i);
    // The end of one wait: one consistent read of the result, so that what is read next is the
    // answer; what it showed of the manager; then the follow-up, if any.
    const auto finish = [&](std::size_t k) {
        waiting[k].done = true;
        const std::size_t i = waiting[k].index;
        if (answers[i].gone) return;
        const SentWrite s = waiting[k].sent;  // followOn may grow `waiting`
        cache.fetchGeometry(s.window);
        cache.takeInEvents();
        // Carried out, then changed again before this read: what changed it is not this write's
        // answer, and a follow-up would act on someone else's frame.
        if (const WindowCache::Probe read = cache.probe(s.window);
            read.window && read.answer && !reached(*read.window, s.origin, s.size))
            answers[i].stoodAsAsked = stoodAsAsked(*read.answer, s);
        if (answers[i].stoodAsAsked) {
            if (s.judgedFrom) conduct.requestHonoured();
        } else {
            judgeAnswer(s, answers[i].answered);
        }
        followOn(i);
    };
    while (requests.ok() && !standAside) {
        cache.takeInEvents();
        bool fetched = false;
        bool allDone = true;
        auto until = Clock::time_point::max();
        // By index: a finished wait may add its follow-up to the end, to be looked at in turn.
        for (std::size_t k = 0; k < waiting.size() && !standAside; ++k) {
            if (waiting[k].done) continue;
            Waiting& w = waiting[k];
            const SentWrite& s = w.sent;
            Answer& answer = answers[w.index];
            const WindowCache::Probe probe = cache.probe(s.window);
            if (!probe.window) {
                answer.gone = true;
                w.done = true;
                continue;
            }
            if (probe.answer && !seqBefore(probe.answer->sequence, s.sentAt)) {
                answer.answered = true;
                w.lastAnswer = probe.answer->heardAt;
            }
            if (probe.stale && Clock::now() < w.deadline) {
                cache.fetchGeometry(s.window);
                fetched = true;
                allDone = false;
                continue;
            }
            const ClientWindow& cw = *probe.window;
            const auto now = Clock::now();
            const bool consistent = cw.sizesConsistent();
            const bool there = reached(cw, s.origin, s.size);
            // At the asked value with frame and client agreeing: done. At it while they still
            // disagree (the manager is mid-way, or its frames carry borders the extents do not
            // describe): give it the quiet time to finish.
            if (there && (consistent || (answer.answered && now - w.lastAnswer >= quiet))) {
                finish(k);
                allDone = false;  // look again: a follow-up may have gone out
                continue;
            }
            if (s.cellFit && answer.answered && consistent && cw.clientSize == *s.cellFit &&
                !(cw.clientSize == s.clientSizeBefore) && reached(cw, s.origin, std::nullopt)) {
                finish(k);
                allDone = false;
                continue;
            }
            if (now >= w.deadline) {
                finish(k);
                allDone = false;
                continue;
            }
            auto mine = w.deadline;
            if (answer.answered && (consistent || there)) {
                if (now - w.lastAnswer >= quiet) {
                    finish(k);
                    allDone = false;
                    continue;
                }
                mine = std::min(w.deadline, w.lastAnswer + quiet);
            }
            until = std::min(until, mine);
            allDone = false;
        }
        if (allDone) break;
        if (fetched || until == Clock::time_point::max()) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd pfd{xcb_get_file_descriptor(requests.get()), POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::clamp<long long>(left, 1, longestPollMs)));
    }
    // Waits cut short by a failed connection still end in one read of their window and a
    // judgement, as every finished one did. Once the manager arranges windows, none matters.
    if (!standAside) {
        for (const Waiting& w : waiting)
            if (!w.done && !answers[w.index].gone) cache.fetchGeometry(w.sent.window);
        cache.takeInEvents();
        for (const Waiting& w : waiting)
            if (!w.done && !answers[w.index].gone) judgeAnswer(w.sent, answers[w.index].answered);
    }
    return answers;
}

void MoveResizeWriter::judgeAnswer(const SentWrite& sent, bool answered) {
    if (!sent.judgedFrom) return;
    const auto window = cache.probe(sent.window).window;
    if (!window) return;
    auto now = window->outerFrame();
    if (!now) return;
    const Rect& was = *sent.judgedFrom;
    const bool unchanged = close(now->minX(), was.minX()) && close(now->minY(), was.minY()) &&
                           close(now->width(), was.width()) && close(now->height(), was.height());
    if (!unchanged || reached(*window, sent.origin, sent.size)) {
        conduct.requestHonoured();
    } else if (answered) {
        // It said where the window stays (a synthetic ConfigureNotify of the same frame).
        conduct.requestRefused();
    }
    // No answer at all tells nothing: the manager may be busy or slow.
}

}  // namespace ostrel
