// StatusBar over the desktop's system tray (XEmbed or StatusNotifierItem hosts, through Qt).
#pragma once

#include <memory>
#include <string>

#include "platform/StatusBar.h"

namespace ostrel {

// Needs a QApplication for as long as it and its items live; main thread only.
class QtStatusBar : public StatusBar {
public:
    std::unique_ptr<StatusItem> createStatusItem() override;

    // Shows a message from the newest tray icon that still exists; false when there is none.
    static bool showMessage(const std::string& title, const std::string& body);
};

}  // namespace ostrel
