// The GNOME top bar's menu (AgentStatusItem) carried over the Wayland desktop's agent connection.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/gnome/AgentMenuChannel.h"
#include "platform/gnome/AgentStatusItem.h"
#include "platform/wayland/AgentProtocol.h"
#include "platform/wayland/WaylandDesktop.h"

namespace ostrel {

class WaylandMenuChannel : public AgentMenuChannel {
public:
    explicit WaylandMenuChannel(WaylandDesktop& desktop) : desktop(desktop) {}

    void sendMenu(const std::string& menuJson) override {
        const auto menu = nlohmann::json::parse(menuJson, nullptr, false);
        if (!menu.is_object()) return;
        desktop.showMenu({menu.value("icon", ""), menu.value("tooltip", ""),
                          rowsOf(menu.value("rows", nlohmann::json()))});
    }
    // The desktop sends the last menu again to a new agent itself: agentArrived is not needed.
    void setHandlers(Handlers handlers) override {
        desktop.setMenuActivatedHandler(std::move(handlers.activated));
        desktop.setMenuOpenHandlers(std::move(handlers.opened), std::move(handlers.closed));
    }

private:
    static std::vector<agent::MenuRow> rowsOf(const nlohmann::json& rows) {
        std::vector<agent::MenuRow> out;
        if (!rows.is_array()) return out;
        for (const auto& r : rows) {
            if (!r.is_object()) continue;
            out.push_back({r.value("id", ""), r.value("label", ""), r.value("kind", "action"),
                           r.value("checked", false), r.value("enabled", true),
                           rowsOf(r.value("rows", nlohmann::json()))});
        }
        return out;
    }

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
