// The tray item and its menu. The menu is a plain model built by the controller each time it
// is about to open; the realisation only renders it and reports choices back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Rect.h"

namespace ostrel {

struct MenuItem;

// The custom row holding a label, a slider and a value label.
struct SliderRow {
    std::string label;
    double minValue = 0;
    double maxValue = 10;
    double value = 0;
    std::string valueLabel;
    double opacity = 1.0;
    // Called continuously while the slider moves; returns the new value label text.
    std::function<std::string(double)> onChange;
};

struct MenuItem {
    enum class Kind { normal, separator, slider };

    Kind kind = Kind::normal;
    std::string title;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> representedObject;
    std::string keyEquivalent;
    // Receives the item's represented object.
    std::function<void(const std::optional<std::string>&)> action;
    std::vector<MenuItem> submenu;
    SliderRow slider;

    static MenuItem separator() {
        MenuItem item;
        item.kind = Kind::separator;
        return item;
    }
};

enum class StatusIcon { elephant, fallback, warn };

// The side of its display along which the tray shows the icon.
enum class ScreenEdge { top, bottom, left, right };

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual bool hasButton() = 0;
    virtual void setIcon(StatusIcon icon, const std::string& accessibilityDescription) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    virtual void setDimmed(bool dimmed) = 0;
    // Hidden, the icon shows nothing but may keep its place in the tray, so that what stands
    // beside it does not move under the pointer.
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() = 0;
    // The edge of its display the icon sits at, from the icon's own place; nothing while the
    // tray does not tell where the icon is (a StatusNotifierItem host never does).
    virtual std::optional<ScreenEdge> edge() = 0;
    // `build` runs each time the menu is about to open; `opened` and `closed` bracket the time
    // the menu is shown.
    virtual void setMenuCallbacks(std::function<std::vector<MenuItem>()> build, std::function<void()> opened,
                                  std::function<void()> closed) = 0;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    virtual std::unique_ptr<StatusItem> createStatusItem() = 0;
};

}  // namespace ostrel
