// The update framework of the Linux build: there is none, because the distribution's package
// manager installs new versions of the program. It starts nothing and checks nothing.
#pragma once

#include "platform/UpdateFramework.h"

namespace ostrel {

class NullUpdateFramework : public UpdateFramework {
public:
    void startUpdater(UpdateFrameworkDelegate&) override {}
    void checkForUpdatesInBackground() override {}
};

}  // namespace ostrel
