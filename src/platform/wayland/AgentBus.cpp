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

// Serves the agent's object on the session bus and passes commands to the compositor by long poll.
// Calls reach handleMessage, which checks the caller and then dispatches to the method or the
// handler. Commands wait in a mutex-guarded queue until a NextCommands call collects them; if
// there are none, that call is parked in pendingPoll until commands arrive, the timer fires,
// another poll or greeting comes, or the compositor's owner changes. At most one poll is parked at
// a time, and serve must succeed before the destructor has anything to withdraw.
AgentBus::AgentBus(std::string compositorName, Handlers handlers)
    : compositorName(std::move(compositorName)), handlers(std::move(handlers)) {
    pollTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, [this] { answerPendingPollEmpty(); });
}

AgentBus::~AgentBus() {
    if (!serving) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Answers the parked caller before the object goes, so it is not left waiting for a reply.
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
    // Connected before the present owner is asked for, so a change in between still brings a
    // notice.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { ownerChanged(newOwner); });
    compositorOwner =
        bus.interface()->serviceOwner(QString::fromStdString(compositorName)).value().toStdString();
    // The object comes before the name, so that whoever sees the name appear finds the object
    // behind it. If the name cannot be had, the object is withdrawn again.
    if (!bus.registerVirtualObject(agent::objectPath, this, QDBusConnection::SingleNode)) {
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

void AgentBus::answerPendingPollEmpty() {
    if (!pendingPoll) return;
    pollTimer.stop();
    QDBusConnection::sessionBus().send(pendingPoll->createReply(QString("[]")));
    pendingPoll.reset();
}

void AgentBus::ownerChanged(const QString& newOwner) {
    const std::string owner = newOwner.toStdString();
    // Makes repeated news harmless: callerAllowed may already have learned of this owner before
    // the watcher's notice arrives.
    if (owner == compositorOwner) return;
    const bool hadOwner = !compositorOwner.empty();
    compositorOwner = owner;
    // The parked poll belongs to the previous owner, so it is closed before the handler hears of
    // the loss.
    answerPendingPollEmpty();
    // A first owner appearing is no loss, so the handler runs only when there was an owner before,
    // including when one owner directly replaces another.
    if (hadOwner && handlers.compositorGone) handlers.compositorGone();
}

bool AgentBus::callerAllowed(const QDBusMessage& call) {
    const std::string sender = call.service().toStdString();
    if (agent::judgeCaller(sender, compositorOwner) == agent::CallerVerdict::allowed) return true;
    // The owner may have changed since the last notice arrived: ask the bus once before refusing.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto owner = bus.interface()->serviceOwner(QString::fromStdString(compositorName));
    const std::string current = owner.isValid() ? owner.value().toStdString() : std::string();
    if (current != compositorOwner) ownerChanged(QString::fromStdString(current));
    if (agent::judgeCaller(sender, compositorOwner) == agent::CallerVerdict::allowed) return true;
    // The insert succeeds once per sender, which keeps a caller that retries from filling the log.
    if (refusedCallers.insert(sender).second && handlers.log)
        handlers.log("agent interface: refused a call from " + sender + ", which is not " + compositorName);
    if (!call.isReplyRequired()) return false;
    bus.send(
        call.createErrorReply(agent::accessDeniedError,
                              QString::fromStdString("only " + compositorName + " may call this interface")));
    return false;
}

QString AgentBus::introspect(const QString&) const {
    return QStringLiteral(
        "<interface name=\"com.kelvane.ostrel.Agent1\">"
        "<method name=\"Hello\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" "
        "type=\"s\"/></method>"
        "<method name=\"Report\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" "
        "type=\"b\"/></method>"
        "<method name=\"NextCommands\"><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"MenuActivated\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" "
        "type=\"b\"/></method>"
        "</interface>");
}

bool AgentBus::handleMessage(const QDBusMessage& call, const QDBusConnection&) {
    if (call.type() != QDBusMessage::MethodCallMessage) return false;
    const QString interface = call.interface();
    // A call may leave out the interface; the member name alone then decides.
    if (!interface.isEmpty() && interface != QLatin1String(agent::interfaceName)) return false;
    // True means the call has been dealt with, as callerAllowed has already sent the refusal where
    // a reply was wanted.
    if (!callerAllowed(call)) return true;
    const QString member = call.member();
    const QList<QVariant> arguments = call.arguments();
    const bool oneText = arguments.size() == 1 && arguments.front().typeId() == QMetaType::QString;
    std::optional<QDBusMessage> answer;
    if (member == QLatin1String("Hello") && oneText) {
        answer = hello(call, arguments.front().toString());
    } else if (member == QLatin1String("Report") && oneText) {
        answer = reportEvents(call, arguments.front().toString());
    } else if (member == QLatin1String("NextCommands") && arguments.isEmpty()) {
        answer = nextCommands(call);
    } else if (member == QLatin1String("MenuActivated") && oneText) {
        if (handlers.menuActivated) handlers.menuActivated(arguments.front().toString().toStdString());
        answer = call.createReply(true);
    } else {
        answer = call.createErrorReply(QDBusError::UnknownMethod,
                                       "no such method of " + QString(agent::interfaceName));
    }
    // No answer here means nextCommands parked the call, and its reply is sent later.
    if (answer && call.isReplyRequired()) QDBusConnection::sessionBus().send(*answer);
    return true;
}

QDBusMessage AgentBus::hello(const QDBusMessage& call, const QString& greeting) {
    const auto info = agent::decodeHello(greeting.toStdString());
    if (!info)
        return call.createErrorReply(QDBusError::InvalidArgs, "the greeting is not the agent's JSON object");
    // Reached only by a greeting that decodes; a malformed one leaves the parked poll and the
    // queue as they were.
    answerPendingPollEmpty();
    // Drops commands meant for the earlier session. This has to precede the handler, or commands
    // it queues for the new one would be lost.
    dropQueued();
    if (handlers.hello) handlers.hello(*info);
    return call.createReply(QString::fromStdString(agent::helloAnswer()));
}

QDBusMessage AgentBus::reportEvents(const QDBusMessage& call, const QString& events) {
    std::vector<std::string> problems;
    const auto decoded = agent::decodeEvents(events.toStdString(), problems);
    // Entries that could not be decoded are only logged; whatever was decoded still goes to the
    // handler, and the caller is told true.
    if (handlers.log)
        for (const auto& p : problems) handlers.log("agent report: " + p);
    if (handlers.report) handlers.report(decoded);
    return call.createReply(true);
}

std::optional<QDBusMessage> AgentBus::nextCommands(const QDBusMessage& call) {
    // A second poll replaces the first, which is answered with nothing.
    answerPendingPollEmpty();
    std::vector<agent::Command> ready;
    {
        std::lock_guard lock(queueMutex);
        // Copied and cleared under one lock, so a command queued meanwhile is neither lost nor
        // sent twice.
        ready.assign(commands.begin(), commands.end());
        commands.clear();
    }
    if (!ready.empty()) return call.createReply(QString::fromStdString(agent::encodeCommands(ready)));
    // Tells Qt that the reply comes later; the stored message is what createReply needs then.
    call.setDelayedReply(true);
    pendingPoll = call;
    pollTimer.start(pollAnswerMs);
    return std::nullopt;
}

void AgentBus::queue(std::vector<agent::Command> more) {
    {
        std::lock_guard lock(queueMutex);
        for (auto& c : more) commands.push_back(std::move(c));
    }
    // Posted to this object's own thread, because pendingPoll and the timer have no lock. The
    // mutex is released by then, and answerPoll takes it again.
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
    // Another poll may have collected the commands before this posted call ran; the parked poll
    // then keeps waiting with its timer running.
    if (ready.empty()) return;
    pollTimer.stop();
    QDBusConnection::sessionBus().send(
        pendingPoll->createReply(QString::fromStdString(agent::encodeCommands(ready))));
    pendingPoll.reset();
}

}  // namespace ostrel
