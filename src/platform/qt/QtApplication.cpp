// The application object over QApplication.
#include "platform/qt/QtApplication.h"

#include <atomic>
#include <cstdlib>

#include <QApplication>
#include <QMetaObject>

namespace ostrel {

namespace {

// When the X connection breaks, Qt prints a warning and calls exit() on the main thread; the
// loop never returns. An exit hook is the only way to still run the observers then, and it can
// reach no object but through this one pointer.
std::atomic<QtApplication*> exitHookTarget{nullptr};
std::thread::id exitHookThread;

void runObserversAtExit() {
    QtApplication* target = exitHookTarget.exchange(nullptr);
    if (target && std::this_thread::get_id() == exitHookThread) target->runWillTerminateObservers();
}

}  // namespace

QtApplication::QtApplication(int& argc, char** argv)
    : app(std::make_unique<QApplication>(argc, argv)), mainThread(std::this_thread::get_id()) {
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, app.get(),
                     [this] { runWillTerminateObservers(); });
    static std::atomic<bool> hookInstalled{false};
    exitHookThread = mainThread;
    exitHookTarget.store(this);
    if (!hookInstalled.exchange(true)) std::atexit(runObserversAtExit);
}

QtApplication::~QtApplication() {
    QtApplication* self = this;
    exitHookTarget.compare_exchange_strong(self, nullptr);
}

void QtApplication::setActivationPolicy(AppActivationPolicy) {}

void QtApplication::setDesktopEntryId(const std::string& id) {
    QGuiApplication::setDesktopFileName(QString::fromStdString(id));
    // The class part of WM_CLASS is the application name; the window system reads it when the
    // first window is made, so this must come before any window exists.
    QCoreApplication::setApplicationName(QString::fromStdString(id));
}

int QtApplication::run() {
    if (quitRequested) {
        runWillTerminateObservers();
        return 0;
    }
    running = true;
    const int status = app->exec();
    running = false;
    runWillTerminateObservers();
    return status;
}

void QtApplication::terminate() {
    if (std::this_thread::get_id() != mainThread) {
        QMetaObject::invokeMethod(
            app.get(), [this] { terminate(); }, Qt::QueuedConnection);
        return;
    }
    runWillTerminateObservers();
    quitRequested = true;
    if (running) app->exit(0);
}

void QtApplication::addWillTerminateObserver(std::function<void()> observer) {
    observers.push_back(std::move(observer));
}

void QtApplication::runWillTerminateObservers() {
    if (observersRan) return;
    observersRan = true;
    // Observers added while these run are not run: registration is over by then.
    const auto current = observers;
    for (const auto& observer : current) {
        if (observer) observer();
    }
}

}  // namespace ostrel
