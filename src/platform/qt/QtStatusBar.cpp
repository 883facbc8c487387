// Creation of tray items.
#include "platform/qt/QtStatusBar.h"

#include "platform/qt/QtStatusItem.h"

namespace ostrel {

// Hands ownership of a new tray item to the caller and routes messages through
// QtStatusItem::newest(), returning false when that is null.
std::unique_ptr<StatusItem> QtStatusBar::createStatusItem() { return std::make_unique<QtStatusItem>(); }

bool QtStatusBar::showMessage(const std::string& title, const std::string& body) {
    auto* item = QtStatusItem::newest();
    if (!item) return false;
    item->showMessage(title, body);
    return true;
}

}  // namespace ostrel
