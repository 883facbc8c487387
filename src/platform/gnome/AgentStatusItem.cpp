// StatusBar and StatusItem drawn by the compositor agent.
#include "platform/gnome/AgentStatusItem.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace ostrel {

namespace {

// The delay choices a menu without a slider row offers, as the tray host's copy does.
constexpr double delayChoices[] = {0, 1, 2, 3, 5, 10};

std::string secondsLabel(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace

AgentStatusItem::AgentStatusItem(AgentMenuChannel& channel, AgentIconFiles icons)
    : channel(channel), icons(std::move(icons)) {
    channel.setHandlers({[this](const std::string& id) { activated(id); },
                         [this] {
                             if (opened) opened();
                             // What the menu shows (counts, checks) is read as it opens.
                             publish();
                         },
                         [this] {
                             if (closed) closed();
                         },
                         [this] { publish(); }});
}

AgentStatusItem::~AgentStatusItem() { channel.setHandlers({}); }

void AgentStatusItem::setIcon(StatusIcon newIcon, const std::string& accessibilityDescription) {
    icon = newIcon;
    description = accessibilityDescription;
    publish();
}

void AgentStatusItem::setToolTip(const std::string& text) {
    toolTip = text;
    publish();
}

void AgentStatusItem::setMenuCallbacks(std::function<std::vector<MenuItem>()> newBuild,
                                       std::function<void()> newOpened, std::function<void()> newClosed) {
    build = std::move(newBuild);
    opened = std::move(newOpened);
    closed = std::move(newClosed);
    publish();
}

void AgentStatusItem::publish() {
    actions.clear();
    const auto& file = icon == StatusIcon::warn       ? icons.warn
                       : icon == StatusIcon::fallback ? icons.fallback
                                                      : icons.elephant;
    nlohmann::json menu = {{"icon", file.string()},
                           {"tooltip", toolTip.empty() ? description : toolTip},
                           {"rows", build ? rows(build(), "") : nlohmann::json::array()}};
    channel.sendMenu(menu.dump());
}

// A row's id is its place: "2" is the third row, "2.0" the first row of its submenu. The same
// model gives the same ids, so a choice made in a menu drawn a moment ago still finds its row.
nlohmann::json AgentStatusItem::rows(const std::vector<MenuItem>& items, const std::string& prefix) {
    auto out = nlohmann::json::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const std::string id = prefix + std::to_string(i);
        switch (item.kind) {
            case MenuItem::Kind::separator:
                out.push_back({{"kind", "separator"}});
                break;
            case MenuItem::Kind::slider:
                out.push_back(sliderChoices(item.slider, id));
                break;
            case MenuItem::Kind::normal: {
                if (!item.submenu.empty()) {
                    out.push_back({{"kind", "submenu"},
                                   {"label", item.title},
                                   {"enabled", item.enabled},
                                   {"rows", rows(item.submenu, id + ".")}});
                    break;
                }
                // A row without an action is text (the status lines).
                const char* kind = !item.action ? "text" : item.checked ? "check" : "action";
                out.push_back({{"id", id},
                               {"label", item.title},
                               {"kind", kind},
                               {"checked", item.checked},
                               {"enabled", item.enabled}});
                if (item.action) {
                    actions[id] = [run = item.action, object = item.representedObject] { run(object); };
                }
                break;
            }
        }
    }
    return out;
}

// The top bar draws no slider: the delay becomes a submenu of choices, the nearest one ticked.
nlohmann::json AgentStatusItem::sliderChoices(const SliderRow& row, const std::string& id) {
    double nearest = delayChoices[0];
    for (const double d : delayChoices)
        if (std::abs(d - row.value) < std::abs(nearest - row.value)) nearest = d;
    auto choices = nlohmann::json::array();
    for (std::size_t i = 0; i < std::size(delayChoices); ++i) {
        const double d = delayChoices[i];
        if (d < row.minValue || d > row.maxValue) continue;
        const std::string choiceId = id + "." + std::to_string(i);
        choices.push_back({{"id", choiceId},
                           {"label", secondsLabel(d)},
                           {"kind", "check"},
                           {"checked", d == nearest},
                           {"enabled", true}});
        actions[choiceId] = [onChange = row.onChange, d] {
            if (onChange) onChange(d);
        };
    }
    return {{"kind", "submenu"}, {"label", row.label}, {"enabled", true}, {"rows", choices}};
}

void AgentStatusItem::activated(const std::string& rowId) {
    const auto found = actions.find(rowId);
    if (found == actions.end()) return;  // a row of a menu no longer shown
    const Action run = found->second;
    run();
    // Checks and labels follow the choice at once.
    publish();
}

AgentStatusBar::AgentStatusBar(AgentMenuChannel& channel, AgentIconFiles icons)
    : channel(channel), icons(std::move(icons)) {}

std::unique_ptr<StatusItem> AgentStatusBar::createStatusItem() {
    return std::make_unique<AgentStatusItem>(channel, icons);
}

}  // namespace ostrel
