// Name ownership, the caller check and the long poll.
#include "platform/wayland/AgentBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include "platform/wayland/CallerCheck.h"

namespace ostrel {

namespace {
// Under the bus's own 25 s call timeout, so that an idle poll is answered rather than timed out.
constexpr int pollAnswerMs = 20000;
}  // namespace

AgentBus::AgentBus(std::string compositorName, Handlers handlers)
    : compositorName(std::move(compositorName)), handlers(std::move(handlers)) {
    pollTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, [this] {
        if (!pendingPoll) return;
        QDBusConnection::sessionBus().send(pendingPoll->createReply(QString("[]")));
        pendingPoll.reset();
    });
}

AgentBus::~AgentBus() {
    if (!serving) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (pendingPoll) bus.send(pendingPoll->createReply(QString("[]")));
    bus.unregisterObject(agent::objectPath);
    bus.unregisterService(agent::serviceName);
}

bool AgentBus::serve(std::string& problem) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        problem = "the session bus is unreachable";
        return false;
    }
    watcher = new QDBusServiceWatcher(QString::fromStdString(compositorName), bus,
                                      QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { ownerChanged(newOwner); });
    compositorOwner =
        bus.interface()->serviceOwner(QString::fromStdString(compositorName)).value().toStdString();
    if (!bus.registerObject(agent::objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        problem = "the agent object cannot be served on the session bus";
        return false;
    }
    if (!bus.registerService(agent::serviceName)) {
        bus.unregisterObject(agent::objectPath);
        problem = std::string("the bus name ") + agent::serviceName + " is owned by another program";
        return false;
    }
    serving = true;
    return true;
}

void AgentBus::ownerChanged(const QString& newOwner) {
    const std::string owner = newOwner.toStdString();
    if (owner == compositorOwner) return;
    const bool hadOwner = !compositorOwner.empty();
    compositorOwner = owner;
    if (pendingPoll) {
        QDBusConnection::sessionBus().send(pendingPoll->createReply(QString("[]")));
        pendingPoll.reset();
    }
    if (hadOwner && handlers.compositorGone) handlers.compositorGone();
}

bool AgentBus::callerAllowed() {
    const std::string sender = message().service().toStdString();
    if (agent::judgeCaller(sender, compositorOwner) == agent::CallerVerdict::allowed) return true;
    // The owner may have changed since the last notice arrived: ask the bus once before refusing.
    const auto owner = connection().interface()->serviceOwner(QString::fromStdString(compositorName));
    const std::string current = owner.isValid() ? owner.value().toStdString() : std::string();
    if (current != compositorOwner) ownerChanged(QString::fromStdString(current));
    if (agent::judgeCaller(sender, compositorOwner) == agent::CallerVerdict::allowed) return true;
    if (refusedCallers.insert(sender).second && handlers.log)
        handlers.log("agent interface: refused a call from " + sender + ", which is not " + compositorName);
    sendErrorReply(agent::accessDeniedError,
                   QString::fromStdString("only " + compositorName + " may call this interface"));
    return false;
}

QString AgentBus::Hello(const QString& greeting) {
    if (!callerAllowed()) return {};
    const auto info = agent::decodeHello(greeting.toStdString());
    if (!info) {
        sendErrorReply(QDBusError::InvalidArgs, "the greeting is not the agent's JSON object");
        return {};
    }
    if (pendingPoll) {
        connection().send(pendingPoll->createReply(QString("[]")));
        pendingPoll.reset();
    }
    dropQueued();
    if (handlers.hello) handlers.hello(*info);
    return QString::fromStdString(agent::helloAnswer());
}

bool AgentBus::Report(const QString& events) {
    if (!callerAllowed()) return false;
    std::vector<std::string> problems;
    const auto decoded = agent::decodeEvents(events.toStdString(), problems);
    if (handlers.log)
        for (const auto& p : problems) handlers.log("agent report: " + p);
    if (handlers.report) handlers.report(decoded);
    return true;
}

QString AgentBus::NextCommands() {
    if (!callerAllowed()) return {};
    // A second poll replaces the first, which is answered with nothing.
    if (pendingPoll) {
        connection().send(pendingPoll->createReply(QString("[]")));
        pendingPoll.reset();
    }
    std::vector<agent::Command> ready;
    {
        std::lock_guard lock(queueMutex);
        ready.assign(commands.begin(), commands.end());
        commands.clear();
    }
    if (!ready.empty()) return QString::fromStdString(agent::encodeCommands(ready));
    setDelayedReply(true);
    pendingPoll = message();
    pollTimer.start(pollAnswerMs);
    return {};
}

bool AgentBus::MenuActivated(const QString&) {
    // The KWin agent draws no menu; the tray stays the program's own.
    return callerAllowed();
}

void AgentBus::queue(std::vector<agent::Command> more) {
    {
        std::lock_guard lock(queueMutex);
        for (auto& c : more) commands.push_back(std::move(c));
    }
    QMetaObject::invokeMethod(
        this, [this] { answerPoll(); }, Qt::QueuedConnection);
}

void AgentBus::dropQueued() {
    std::lock_guard lock(queueMutex);
    commands.clear();
}

void AgentBus::answerPoll() {
    if (!pendingPoll) return;
    std::vector<agent::Command> ready;
    {
        std::lock_guard lock(queueMutex);
        ready.assign(commands.begin(), commands.end());
        commands.clear();
    }
    if (ready.empty()) return;
    pollTimer.stop();
    QDBusConnection::sessionBus().send(
        pendingPoll->createReply(QString::fromStdString(agent::encodeCommands(ready))));
    pendingPoll.reset();
}

}  // namespace ostrel
