// Notifications through the desktop's notification server, or the tray icon's message.
#include "platform/qt/QtDesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <QVariantMap>

namespace ostrel {

namespace {

// Shows a message through a D-Bus call and passes it to the fallback function when that call does
// not succeed. notify only schedules the work on the event loop; sendToServer later checks for a
// server, and its result decides whether the fallback runs.
constexpr const char* service = "org.freedesktop.Notifications";

}  // namespace

QtDesktopNotifier::QtDesktopNotifier(Fallback fallback) : fallback(std::move(fallback)) {}

bool QtDesktopNotifier::serverAvailable() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // A server may also be started on demand by the bus; a registered name is what counts here.
    return bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value();
}

bool QtDesktopNotifier::sendToServer(const std::string& title, const std::string& body) {
    if (!serverAvailable()) return false;
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                  QStringLiteral("/org/freedesktop/Notifications"),
                                                  QString::fromLatin1(service), QStringLiteral("Notify"));
    // Order and types must match the Notify signature, hence the unsigned 0, which replaces no
    // earlier notification; -1 leaves the expiry to the server.
    message << QStringLiteral("Ostrel") << 0u << QStringLiteral("com.kelvane.ostrel")
            << QString::fromStdString(title) << QString::fromStdString(body) << QStringList() << QVariantMap()
            << -1;
    // Blocks the calling thread for up to 2000 ms; a timeout or error reply counts as not sent.
    const auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void QtDesktopNotifier::notify(const std::string& title, const std::string& body) {
    // Everything is captured by copy, so the task does not depend on this object or the caller's
    // strings.
    QTimer::singleShot(0, [fallback = fallback, title, body] {
        if (sendToServer(title, body)) return;
        if (fallback) fallback(title, body);
    });
}

}  // namespace ostrel
