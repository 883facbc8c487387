// The application lookups over the desktop entries and /proc, and where an application is
// installed (what a location is called is DesktopEntries::displayNameAt).
// Nothing here speaks to the X server. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/DesktopEntries.h"
#include "platform/x11/ApplicationLookups.h"

namespace ostrel {

class DesktopEntryLookups final : public ApplicationLookups {
public:
    // `entries` must outlive this object.
    explicit DesktopEntryLookups(DesktopEntries& entries) : entries(entries) {}

    std::optional<std::string> idForWindow(const WindowOrigin& origin) override {
        return entries.idForWindow(origin);
    }
    std::optional<std::string> idForWindowClass(std::string_view windowClass) override {
        return entries.idForWindowClass(windowClass);
    }
    std::optional<std::string> nameForId(std::string_view id) override { return entries.nameForId(id); }
    std::vector<std::string> categoriesForId(std::string_view id) override {
        return entries.categoriesForId(id);
    }
    // Its executable, else the first word of its command line.
    std::string programOf(std::int32_t pid) override;

    // The entry file of an installed application, as a path.
    std::optional<std::string> locationOf(const std::string& id);

private:
    DesktopEntries& entries;
};

}  // namespace ostrel
