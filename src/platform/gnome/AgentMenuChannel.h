// The way to the compositor agent's drawing of the program's menu (the GNOME top bar): the menu
// goes out as the protocol's `menu` command, and the agent's MenuActivated calls and
// menuOpened/menuClosed events come back. Realised over the agent's bus connection.
#pragma once

#include <functional>
#include <string>

namespace ostrel {

class AgentMenuChannel {
public:
    struct Handlers {
        std::function<void(const std::string& rowId)> activated;
        std::function<void()> opened;
        std::function<void()> closed;
        std::function<void()> agentArrived;  // a new agent, which draws nothing until sent a menu
    };
    virtual ~AgentMenuChannel() = default;
    // Sends the menu (the `menu` command's object, as JSON text); it replaces the one drawn.
    virtual void sendMenu(const std::string& menuJson) = 0;
    // Called on the main thread; replaces the handlers set before.
    virtual void setHandlers(Handlers handlers) = 0;
};

}  // namespace ostrel
