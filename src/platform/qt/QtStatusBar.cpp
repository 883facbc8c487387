// Creation of tray items.
#include "platform/qt/QtStatusBar.h"

#include "platform/qt/QtStatusItem.h"

namespace ostrel {

std::unique_ptr<StatusItem> QtStatusBar::createStatusItem() { return std::make_unique<QtStatusItem>(); }

}  // namespace ostrel
