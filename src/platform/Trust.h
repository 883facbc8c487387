// Whether the program may read and move other applications' windows in this session.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

class Trust {
public:
    virtual ~Trust() = default;
    virtual bool isTrusted() = 0;
    // Shows whatever the platform offers to grant trust; returns whether trusted now.
    virtual bool requestTrustWithPrompt() = 0;
    // The location that explains or grants trust, opened by the menu's grant item.
    virtual std::string settingsLocation() = 0;
};

}  // namespace ostrel
