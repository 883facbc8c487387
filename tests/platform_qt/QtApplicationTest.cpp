// The application object: every way the loop ends runs the will-terminate observers exactly
// once, on the main thread, before run() returns.
#include <gtest/gtest.h>

#include <thread>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include "platform/qt/QtApplication.h"

using namespace ostrel;

namespace {

// Runs a real QtApplication loop without a display and checks when the will-terminate observers
// fire. The fixture selects the offscreen platform before a test body constructs the application.
// It also owns argc and argv, which Qt keeps referring to for as long as the application object
// lives.
struct QtApplicationTest : ::testing::Test {
    QtApplicationTest() { qputenv("QT_QPA_PLATFORM", "offscreen"); }
    int argc = 1;
    char name[32] = "test_qt_application";
    char* argv[2] = {name, nullptr};
};

TEST_F(QtApplicationTest, everyWayOfQuittingRunsTheObserversOnceInOrder) {
    // The thread case joins inside the main thread, so terminate() must not wait there for the
    // main thread to act: both would block for good.
    const std::vector<std::pair<const char*, std::function<void(QtApplication&)>>> ways = {
        {"terminate()", [](QtApplication& app) { app.terminate(); }},
        {"terminate() twice",
         [](QtApplication& app) {
             app.terminate();
             app.terminate();
         }},
        {"terminate() from another thread",
         [](QtApplication& app) { std::thread([&] { app.terminate(); }).join(); }},
        {"QCoreApplication::quit()", [](QtApplication&) { QCoreApplication::quit(); }},
    };
    for (const auto& way : ways) {
        const char* what = way.first;
        const auto& quit = way.second;  // a reference lambdas can capture, unlike a binding
        // Made anew for each way, since Qt allows one application object at a time.
        QtApplication app(argc, argv);
        std::vector<std::string> ran;
        const auto mainThread = std::this_thread::get_id();
        app.addWillTerminateObserver([&] { ran.push_back("first"); });
        app.addWillTerminateObserver([&] {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            ran.push_back("second");
        });
        // Fires once the loop is running, so the quit happens inside run().
        QTimer::singleShot(0, [&] { quit(app); });
        // Ends a loop that failed to quit, and the 99 then fails the check on run().
        QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(app.run(), 0) << what;
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"})) << what;
    }
}

TEST_F(QtApplicationTest, terminateBeforeTheLoopMakesRunReturnAtOnce) {
    QtApplication app(argc, argv);
    int ran = 0;
    app.addWillTerminateObserver([&] { ++ran; });
    app.terminate();
    // The observers have run before the loop starts; the second check shows that run() does not
    // repeat them.
    EXPECT_EQ(ran, 1);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(ran, 1);
}

TEST_F(QtApplicationTest, closingTheLastWindowDoesNotQuit) {
    QtApplication app(argc, argv);
    // Qt's default is true, so constructing the application must have switched it off.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
}

}  // namespace
