// The program's end of the compositor agent protocol on the session bus: owns the program's
// name, serves the agent interface to the compositor's own connection only, holds the commands
// for the agent's long poll, and hands every accepted report to the owner.
//
// Threads: lives on the main thread (the bus dispatches there). queue() may be called from any
// thread; everything else from the main thread.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/wayland/AgentProtocol.h"

class QDBusServiceWatcher;

namespace ostrel {

// Served as a virtual object: every call arrives as a message, so that the caller check comes
// before anything else and the long poll keeps its message to answer later.
class AgentBus final : public QDBusVirtualObject {
    Q_OBJECT

public:
    struct Handlers {
        std::function<void(const agent::AgentInfo&)> hello;            // a new agent: drop the old state
        std::function<void(const std::vector<agent::Event>&)> report;  // events in order
        std::function<void()> compositorGone;                          // the name changed owner or vanished
        std::function<void(const std::string&)> log;                   // problems worth a line in the log
        std::function<void(const std::string&)> menuActivated;         // a row of the agent-drawn menu
    };
    // `compositorName`: the well-known name whose owner alone may call (org.kde.KWin).
    AgentBus(std::string compositorName, Handlers handlers);
    ~AgentBus() override;

    // Owns the program's name and serves the object; false (and `problem` says why) when the name
    // is taken or the bus is unreachable.
    bool serve(std::string& problem);
    // Adds commands for the agent; they leave with the answer to its next poll, in order.
    void queue(std::vector<agent::Command> commands);
    // Drops commands not yet sent (a new agent starts afresh).
    void dropQueued();
    // The compositor's name has an owner now.
    bool compositorPresent() const { return !compositorOwner.empty(); }

    // QDBusVirtualObject
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    // True when the message comes from the compositor; otherwise answers it with the
    // access-denied error and logs the caller once.
    bool callerAllowed(const QDBusMessage& call);
    QDBusMessage hello(const QDBusMessage& call, const QString& greeting);
    QDBusMessage reportEvents(const QDBusMessage& call, const QString& events);
    // Nothing when the answer waits for commands.
    std::optional<QDBusMessage> nextCommands(const QDBusMessage& call);
    void answerPendingPollEmpty();
    void answerPoll();
    void ownerChanged(const QString& newOwner);

    std::string compositorName;
    Handlers handlers;
    std::string compositorOwner;  // unique name, empty when none
    QDBusServiceWatcher* watcher = nullptr;
    std::set<std::string> refusedCallers;
    std::optional<QDBusMessage> pendingPoll;
    QTimer pollTimer;
    bool serving = false;

    std::mutex queueMutex;
    std::deque<agent::Command> commands;
};

}  // namespace ostrel
