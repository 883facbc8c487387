// The main queue on the Qt main thread's event loop.
#include "platform/qt/QtMainQueue.h"

#include <chrono>
#include <future>
#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace ostrel {

using SteadyTime = std::chrono::steady_clock::time_point;

// The receiver of every posted task. Others reach it through a weak pointer and `lock`, so a
// post from another thread never meets a receiver being destroyed.
struct QtMainQueue::Core {
    std::mutex lock;
    QObject* _context = nullptr;  // owned; deleted on the main thread by ~QtMainQueue

    // Posts `task` unless the queue is gone; false when it is.
    template <typename F>
    bool post(F&& task) {
        std::lock_guard guard(lock);
        if (!_context) return false;
        QMetaObject::invokeMethod(_context, std::forward<F>(task), Qt::QueuedConnection);
        return true;
    }
};

namespace {

bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

// One timer. Every field but `cancelled` is touched on the main thread only.
struct TimerState {
    std::weak_ptr<QtMainQueue::Core> core;
    std::mutex lock;
    bool _cancelled = false;
    std::shared_ptr<std::function<void()>> task;
    QPointer<QTimer> timer;
    bool repeats = false;
    SteadyTime next;
    std::chrono::steady_clock::duration period{};

    bool cancelled() {
        std::lock_guard guard(lock);
        return _cancelled;
    }

    void release() {
        if (timer) {
            timer->stop();
            timer->deleteLater();
            timer = nullptr;
        }
        task.reset();
    }

    static void armIn(const std::shared_ptr<TimerState>& self, QObject* context) {
        if (self->cancelled()) {
            self->release();
            return;
        }
        auto* t = new QTimer(context);
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        std::weak_ptr<TimerState> weak = self;
        QObject::connect(t, &QTimer::timeout, t, [weak] {
            if (auto s = weak.lock()) fire(s);
        });
        self->timer = t;
        startFor(*self);
    }

    static void startFor(TimerState& s) {
        const auto left = s.next - std::chrono::steady_clock::now();
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (ms < 0) ms = 0;
        s.timer->start(static_cast<int>(std::min<long long>(ms, 0x7fffffff)));
    }

    static void fire(const std::shared_ptr<TimerState>& s) {
        if (s->cancelled() || !s->task) {
            s->release();
            return;
        }
        auto task = s->task;  // the task may cancel its own timer while it runs
        if (s->repeats) {
            const auto now = std::chrono::steady_clock::now();
            do {
                s->next += s->period;
            } while (s->next <= now);
            startFor(*s);
        } else {
            s->release();
        }
        (*task)();
    }
};

class QtTimerHandle : public TimerHandle {
public:
    explicit QtTimerHandle(std::shared_ptr<TimerState> state) : state(std::move(state)) {}
    ~QtTimerHandle() override { cancel(); }

    void cancel() override {
        {
            std::lock_guard guard(state->lock);
            if (state->_cancelled) return;
            state->_cancelled = true;
        }
        if (onMainThread()) {
            state->release();
        } else if (auto core = state->core.lock()) {
            auto s = state;
            core->post([s] { s->release(); });
        }
    }

private:
    std::shared_ptr<TimerState> state;
};

std::unique_ptr<TimerHandle> makeTimer(const std::shared_ptr<QtMainQueue::Core>& core, double firstDelay,
                                       std::optional<double> period, std::function<void()> task) {
    auto state = std::make_shared<TimerState>();
    state->core = core;
    state->task = std::make_shared<std::function<void()>>(std::move(task));
    state->repeats = period.has_value();
    // A period too small to mean anything would spin the loop; a millisecond is the floor.
    state->period = seconds(std::max(period.value_or(0.0), 0.001));
    state->next = std::chrono::steady_clock::now() + seconds(std::max(firstDelay, 0.0));
    if (onMainThread()) {
        std::lock_guard guard(core->lock);
        if (core->_context) TimerState::armIn(state, core->_context);
    } else {
        std::weak_ptr<QtMainQueue::Core> weakCore = core;
        core->post([state, weakCore] {
            if (auto c = weakCore.lock()) TimerState::armIn(state, c->_context);
        });
    }
    return std::make_unique<QtTimerHandle>(state);
}

}  // namespace

QtMainQueue::QtMainQueue() : core(std::make_shared<Core>()) { core->_context = new QObject(); }

QtMainQueue::~QtMainQueue() {
    QObject* context = nullptr;
    {
        std::lock_guard guard(core->lock);
        context = core->_context;
        core->_context = nullptr;
    }
    // Pending posted tasks are discarded with their receiver, and any thread waiting in
    // sync() is released.
    delete context;
}

void QtMainQueue::async(std::function<void()> task) { core->post(std::move(task)); }

void QtMainQueue::sync(std::function<void()> task) {
    if (isCurrent()) {
        task();
        return;
    }
    // A blocking queued call that cannot hang: the wait ends when the posted call has run, or
    // when it is discarded because the queue went away first.
    struct Completion {
        std::promise<void> promise;
        ~Completion() { promise.set_value(); }
    };
    std::future<void> finished;
    {
        auto completion = std::make_shared<Completion>();
        finished = completion->promise.get_future();
        if (!core->post([task = std::move(task), completion] { task(); })) return;
    }
    finished.wait();
}

std::unique_ptr<TimerHandle> QtMainQueue::after(double delaySeconds, std::function<void()> task) {
    return makeTimer(core, delaySeconds, std::nullopt, std::move(task));
}

std::unique_ptr<TimerHandle> QtMainQueue::repeating(double firstDelay, double period,
                                                    std::function<void()> task) {
    return makeTimer(core, firstDelay, period, std::move(task));
}

bool QtMainQueue::isCurrent() const { return onMainThread(); }

}  // namespace ostrel
