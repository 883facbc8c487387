// Whether the program may read and move other applications' windows in this session.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

class Trust {
public:
    virtual ~Trust() = default;
    virtual bool isTrusted() = 0;
    // The window manager arranges windows itself (a tiling manager) and the program stands
    // aside while it runs; isTrusted() is false meanwhile. The manager's name, empty when it
    // gives none; nothing when the program does not stand aside.
    virtual std::optional<std::string> tilingManager() { return std::nullopt; }
    // Why no trust can be had in this session at all, in a sentence for the user (a desktop the
    // program cannot serve); nothing when trust is a matter of the user's grant.
    virtual std::optional<std::string> unavailableReason() { return std::nullopt; }
    // Shows whatever the platform offers to grant trust; returns whether trusted now.
    virtual bool requestTrustWithPrompt() = 0;
    // The location that explains or grants trust, opened by the menu's grant item.
    virtual std::string settingsLocation() = 0;
};

}  // namespace ostrel
