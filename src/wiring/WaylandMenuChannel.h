// The GNOME top bar's menu (AgentStatusItem) carried over the Wayland desktop's agent connection.
#pragma once

#include <filesystem>
#include <string>

#include "platform/gnome/AgentMenuChannel.h"
#include "platform/gnome/AgentStatusItem.h"
#include "platform/wayland/WaylandDesktop.h"

namespace ostrel {

class WaylandMenuChannel : public AgentMenuChannel {
public:
    explicit WaylandMenuChannel(WaylandDesktop& desktop) : desktop(desktop) {}
    void sendMenu(const std::string& menuJson) override { desktop.sendMenu(menuJson); }
    void setHandlers(Handlers handlers) override {
        desktop.setMenuHandlers({std::move(handlers.activated), std::move(handlers.opened),
                                 std::move(handlers.closed), std::move(handlers.agentArrived)});
    }

private:
    WaylandDesktop& desktop;
};

// The application icon beside the program: share/ next to a build tree's binary, else under the
// install prefix. The agent loads it from the file (it runs in the shell's process).
inline AgentIconFiles agentIconFiles(const std::filesystem::path& executable) {
    const std::filesystem::path relative = "share/icons/hicolor/scalable/apps/com.kelvane.ostrel.svg";
    std::filesystem::path icon = "/usr" / relative;
    for (const auto& candidate :
         {executable.parent_path() / relative, executable.parent_path().parent_path() / relative}) {
        std::error_code error;
        if (!executable.empty() && std::filesystem::is_regular_file(candidate, error)) {
            icon = candidate;
            break;
        }
    }
    return {icon, icon, icon};
}

}  // namespace ostrel
