// The preferences window: the settings that have no row in the tray menu.
#pragma once

#include <memory>
#include <string>

#include "platform/PreferencesModel.h"

class QWidget;

namespace ostrel {

// A small Qt Widgets window in the desktop's style: two switches (windows already open at start,
// new windows at once) and four application lists (never managed, always centred, always
// maximized, sized in character cells), each with the running applications offered by name.
// Every change goes to the model at once, which applies and stores it. Keyboard use: Tab moves
// between controls, Delete removes the selected entry, Enter in the application field adds it,
// Escape closes. Main thread only; needs a QApplication.
class QtPreferencesWindow {
public:
    explicit QtPreferencesWindow(PreferencesModel& model);
    ~QtPreferencesWindow();
    QtPreferencesWindow(const QtPreferencesWindow&) = delete;
    QtPreferencesWindow& operator=(const QtPreferencesWindow&) = delete;

    // Shows the window with the current values (built on first use), or raises it when open.
    void open();
    // The window once opened; null before. For tests.
    QWidget* window() const;

    // The object names of the controls, for tests and accessibility tools.
    static constexpr const char* maximizeExistingName = "maximizeExistingOnStartup";
    static constexpr const char* placeAtOnceName = "placeNewWindowsAtOnce";

private:
    struct Parts;
    PreferencesModel& model;
    std::unique_ptr<Parts> parts;
};

}  // namespace ostrel
