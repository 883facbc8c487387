// What the application index asks of the installed applications and the local processes, kept
// apart from X so that the index can be tested with a table of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/DesktopEntries.h"

namespace ostrel {

class ApplicationLookups {
public:
    virtual ~ApplicationLookups() = default;
    // See DesktopEntries: the entry a window belongs to, the entry whose StartupWMClass is this
    // class, an entry's name and categories.
    virtual std::optional<std::string> idForWindow(const WindowOrigin& origin) = 0;
    virtual std::optional<std::string> idForWindowClass(std::string_view windowClass) = 0;
    virtual std::optional<std::string> nameForId(std::string_view id) = 0;
    virtual std::vector<std::string> categoriesForId(std::string_view id) = 0;
    // The file name of a local process's program; empty when it cannot be told.
    virtual std::string programOf(std::int32_t pid) = 0;
};

}  // namespace ostrel
