// StatusBar and StatusItem drawn by the compositor agent: under GNOME Shell, which has no tray,
// the agent shows the program's icon in the top bar with the program's own menu. The model is
// built as for any tray; rows are given ids by their place, and a choice the agent reports runs
// the action of the row of that id in the menu last sent. Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/StatusBar.h"
#include "platform/gnome/AgentMenuChannel.h"

namespace ostrel {

// The icon files the agent loads (absolute paths; the agent runs in another process).
struct AgentIconFiles {
    std::filesystem::path elephant;
    std::filesystem::path fallback;
    std::filesystem::path warn;
};

class AgentStatusItem : public StatusItem {
public:
    AgentStatusItem(AgentMenuChannel& channel, AgentIconFiles icons);
    ~AgentStatusItem() override;

    bool hasButton() override { return true; }
    void setIcon(StatusIcon icon, const std::string& accessibilityDescription) override;
    void setToolTip(const std::string& text) override;
    // The top bar draws the icon in its own colours; a dimmed icon cannot be shown there.
    void setDimmed(bool) override {}
    // The agent always shows the menu it was sent: hiding the item is remembered only.
    void setVisible(bool visible) override { wantVisible = visible; }
    bool isVisible() override { return wantVisible; }
    std::optional<ScreenEdge> edge() override { return ScreenEdge::top; }
    void setMenuCallbacks(std::function<std::vector<MenuItem>()> build, std::function<void()> opened,
                          std::function<void()> closed) override;

    // Builds the menu from the model and sends it.
    void publish();

private:
    using Action = std::function<void()>;
    nlohmann::json rows(const std::vector<MenuItem>& items, const std::string& prefix);
    nlohmann::json sliderChoices(const SliderRow& row, const std::string& id);
    void activated(const std::string& rowId);

    AgentMenuChannel& channel;
    AgentIconFiles icons;
    StatusIcon icon = StatusIcon::elephant;
    std::string description;
    std::string toolTip;
    bool wantVisible = true;
    std::function<std::vector<MenuItem>()> build;
    std::function<void()> opened;
    std::function<void()> closed;
    std::map<std::string, Action> actions;  // of the menu last sent, by row id
};

class AgentStatusBar : public StatusBar {
public:
    AgentStatusBar(AgentMenuChannel& channel, AgentIconFiles icons);
    std::unique_ptr<StatusItem> createStatusItem() override;

private:
    AgentMenuChannel& channel;
    AgentIconFiles icons;
};

}  // namespace ostrel
