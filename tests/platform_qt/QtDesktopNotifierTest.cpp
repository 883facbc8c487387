// The first-run notice on a private session bus: to a notification server when one owns the
// name, to the tray's message otherwise.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/qt/QtDesktopNotifier.h"

using namespace ostrel;

namespace {

// What a notification server received, written on its thread and read by the test's.
struct Received {
    std::mutex mutex;
    std::vector<std::string> notices;
};

// Answers Notify like a notification server, recording the application, summary and body.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    explicit FakeNotificationServer(Received& received) : received(received) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Notify")) return false;
        const auto args = message.arguments();
        if (args.size() != 8) return false;
        {
            std::lock_guard lock(received.mutex);
            received.notices.push_back(args[0].toString().toStdString() + "|" +
                                       args[3].toString().toStdString() + "|" +
                                       args[4].toString().toStdString());
        }
        connection.send(message.createReply(QVariant::fromValue(1u)));
        return true;
    }

private:
    Received& received;
};

// A dbus-daemon of the test's own, its address in DBUS_SESSION_BUS_ADDRESS.
struct PrivateBus {
    pid_t pid = -1;
    PrivateBus() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, however it ends
            ::dup2(out[1], 1);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string address;
        char ch;
        while (::read(out[0], &ch, 1) == 1 && ch != '\n') address += ch;
        ::close(out[0]);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct QtDesktopNotifierTest : ::testing::Test {
    // Before the application object, which reads it.
    bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    PrivateBus bus;
    int argc = 1;
    char name[32] = "test_qt_notifier";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    std::vector<std::string> trayMessages;
    QtDesktopNotifier notifier{[this](const std::string& title, const std::string& body) {
        trayMessages.push_back(title + "|" + body);
    }};

    // Turns the event loop until `done` holds, at most 10 s.
    template <typename Done>
    bool pumpUntil(Done done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return done();
    }
};

// One test: the process's session-bus connection is made once and kept, so both cases share
// the bus, first without a server and then with one.
TEST_F(QtDesktopNotifierTest, theTrayShowsTheMessageWithoutAServerAndAServerGetsItOtherwise) {
    ASSERT_GT(bus.pid, 0);
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_FALSE(QtDesktopNotifier::serverAvailable());
    notifier.notify("Ostrel starts at login", "untick it in the menu");
    EXPECT_TRUE(trayMessages.empty()) << "sent from the event loop, not at once";
    ASSERT_TRUE(pumpUntil([&] { return !trayMessages.empty(); }));
    EXPECT_EQ(trayMessages, std::vector<std::string>{"Ostrel starts at login|untick it in the menu"});
    trayMessages.clear();

    Received received;
    // The server answers from a thread of its own, as another process would.
    struct ServerThread : QThread {
        ~ServerThread() override {
            quit();
            wait();
        }
    } serverThread;
    serverThread.start();
    auto server = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                QStringLiteral("fake-notification-server"));
    auto* object = new FakeNotificationServer(received);
    object->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, object, &QObject::deleteLater);
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), object));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(pumpUntil([] { return QtDesktopNotifier::serverAvailable(); }));

    notifier.notify("Ostrel starts at login", "untick it in the menu");
    const auto delivered = [&] {
        std::lock_guard lock(received.mutex);
        return !received.notices.empty();
    };
    ASSERT_TRUE(pumpUntil(delivered));
    {
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(received.notices,
                  std::vector<std::string>{"Ostrel|Ostrel starts at login|untick it in the menu"});
    }
    EXPECT_TRUE(trayMessages.empty());
    server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
}

}  // namespace
